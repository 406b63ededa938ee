#pragma once
#include <QString>

#include <utility>
#include <vector>

namespace memories {

// Field and value of the row a fresh installation starts with, in table order.
std::vector<std::pair<QString, QString>> FreshGeneralSettingsRow();
QString FreshRevision(); // "1"

enum class CreateResult { Created, AlreadyPresent, Failed };

// Creates the settings database with its two tables and their fresh rows.
// An existing file (of any kind) is never touched. The file appears whole or
// not at all: it is built under a temporary name in the same folder first.
CreateResult CreateSettingsDatabase(const QString &path, QString *error = nullptr);

} // namespace memories
