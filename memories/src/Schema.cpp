/*
 * Builds the settings database path and the database field names each memory uses, and reads a
 * memory number out of its text. The field lists are ordered, and the order matters: texts come
 * first, then flags, and callers index them by position.
 */
#include "memories/Schema.h"
#include "memories/DataSource.h"

namespace memories {

// Joins the folder and the file name with a forward slash, so the folder is passed without a
// trailing slash.
QString SettingsDatabasePath(const QString &folder)
{
    return folder + QStringLiteral("/Korvalinth.mdb");
}

const QStringList KnownTables = {QStringLiteral("GeneralSettings"), QStringLiteral("RevisionInfo")};

// Gives 13 names for memory n: six pedal sequences, the memory's name, then six pedal functions.
// An invalid n gives an empty list.
QStringList MemoryTextFieldNames(int n)
{
    if (!IsMemoryNumber(n))
        return {};
    const QString d = QString::number(n);
    return {"LeftPedalMemory" + d,          "CenterPedalMemory" + d,
            "RightPedalMemory" + d,         "ReleaseLeftPedalMemory" + d,
            "ReleaseCenterPedalMemory" + d, "ReleaseRightPedalMemory" + d,
            "Memory" + d + "Name",          "LeftPedalFunction" + d,
            "CenterPedalFunction" + d,      "RightPedalFunction" + d,
            "ReleaseLeftPedalFunction" + d, "ReleaseCenterPedalFunction" + d,
            "ReleaseRightPedalFunction" + d};
}

// Gives six names for memory n, one repeat flag for each pedal's press and release. An invalid n
// gives an empty list.
QStringList MemoryFlagFieldNames(int n)
{
    if (!IsMemoryNumber(n))
        return {};
    const QString d = QString::number(n);
    return {"LeftPedalPressedRepeat" + d,   "LeftPedalReleasedRepeat" + d,
            "CenterPedalPressedRepeat" + d, "CenterPedalReleasedRepeat" + d,
            "RightPedalPressedRepeat" + d,  "RightPedalReleasedRepeat" + d};
}

// Texts come before flags, so index MemoryTextCount + i is flag i, as savedTexts and SaveMemory
// expect.
QStringList MemoryFieldNames(int n)
{
    return MemoryTextFieldNames(n) + MemoryFlagFieldNames(n);
}

// Only the exact decimal text of 1 through MemoryCount matches. For example, "2" gives 2, while "
// 2", "02" or "0" give 0.
int MemoryNumberOf(const QString &text)
{
    for (int n = 1; n <= MemoryCount; ++n) {
        if (text == QString::number(n))
            return n;
    }
    return 0;
}

QStringList GeneralSettingsFieldNames()
{
    // Built once: every field set by name looks it up here.
    static const QStringList names = [] {
        QStringList all;
        for (int n = 1; n <= MemoryCount; ++n)
            all += MemoryFieldNames(n);
        all << "MemorySelection" << "USBorSerial" << "SerialPort" << "OEM";
        return all;
    }();
    return names;
}

QStringList RevisionInfoFieldNames()
{
    return {QStringLiteral("Revision")};
}

// An unknown table gives an empty list, so no column of it is ever looked up.
QStringList KnownFieldNames(const QString &table)
{
    if (table == KnownTables[0]) {
        // Nothing uses OEM: a huge value there is never read.
        QStringList used = GeneralSettingsFieldNames();
        used.removeAll(QStringLiteral("OEM"));
        return used;
    }
    if (table == KnownTables[1])
        return RevisionInfoFieldNames();
    return {};
}

} // namespace memories
