#pragma once
#include <QString>
#include <QStringList>

#include "memories/Shape.h"

namespace memories {

// The settings database's file in a folder (the install folder, the folder
// the program runs from).
QString SettingsDatabasePath(const QString &folder);

// The 19 fields of memory n (1 to 5) in the order a save writes them:
// 13 texts (ActiveMapping::texts() order), then the six repeat flags.
QStringList MemoryFieldNames(int n);
// The 13 text fields of memory n, as the mirror boxes are bound.
QStringList MemoryTextFieldNames(int n);
// The six repeat-flag fields of memory n, in flag-table order.
QStringList MemoryFlagFieldNames(int n);

// "1" to "5" compared exactly, in that order; 0 for any other text.
int MemoryNumberOf(const QString &text);

// The fields the program reads and writes in a known table, the only ones SQL
// may name; empty for any other table.
QStringList KnownFieldNames(const QString &table);

} // namespace memories
