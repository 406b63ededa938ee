#pragma once
#include <QString>
#include <optional>

namespace controller {

// The number that stands at the start of a text, as the COM-port box reads it:
// leading blanks skipped, an optional sign, digits, a decimal point and an
// exponent; blanks between digits are skipped. A text without a number gives 0.
double LeadingNumber(const QString &text);

// The decimal text of a number as the box shows it ("3", "0", "2.5").
QString NumberText(double value);

// Rounded to a whole number with halves to even; nullopt outside 16-bit signed.
std::optional<short> RoundToInt16(double value);

} // namespace controller
