// korvalinth-initdb <path>: creates a fresh settings database where none is.
#include "memories/SettingsDatabase.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

// Exits with 0 when the database was created or already existed, 1 when creation failed, and 2 on
// wrong usage.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // arguments() includes the program name, so a size of 2 means exactly one path.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: korvalinth-initdb <path of Korvalinth.mdb>\n");
        return 2;
    }
    const QString path = args[1];
    QString error;
    switch (memories::CreateSettingsDatabase(path, &error)) {
    case memories::CreateResult::Created:
        std::printf("Created the settings database %s\n", qPrintable(path));
        return 0;
    case memories::CreateResult::AlreadyPresent:
        // A reinstall keeps the user's memories.
        std::printf("%s already exists; left as it is\n", qPrintable(path));
        return 0;
    // Falls through to the message below, which carries the error CreateSettingsDatabase stored.
    case memories::CreateResult::Failed:
        break;
    }
    std::fprintf(stderr, "Cannot create the settings database %s: %s\n", qPrintable(path),
                 qPrintable(error));
    return 1;
}
