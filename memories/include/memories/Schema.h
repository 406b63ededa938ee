#pragma once
#include <QString>
#include <QStringList>

namespace memories {

// The 19 fields of memory n (1 to 5) in the order a save writes them:
// 13 texts (ActiveMapping::texts() order), then the six repeat flags.
QStringList MemoryFieldNames(int n);
// The 13 text fields of memory n, as the mirror boxes are bound.
QStringList MemoryTextFieldNames(int n);
// The six repeat-flag fields of memory n, in flag-table order.
QStringList MemoryFlagFieldNames(int n);

// "1" to "5" compared exactly, in that order; 0 for any other text.
int MemoryNumberOf(const QString &text);

// The fields SQL may name in a known table; empty for any other table.
QStringList KnownFieldNames(const QString &table);

} // namespace memories
