/*
 * Reads and writes numbers in text the way the COM-port box needs. LeadingNumber builds a cleaned
 * numeric string and parses it, NumberText writes the value back, and RoundToInt16 rounds and
 * range-checks it.
 */
#include "controller/VbText.h"

#include <cmath>
#include <limits>

namespace controller {

// Examples: " 3x" gives 3, "1 2" gives 12, "2.5.1" gives 2.5, "-" and "." give 0, "3e" gives 3
// because an exponent without digits is dropped, and "1e999" gives 0 because it is not finite. The
// letters d and D serve as exponent marks like e.
double LeadingNumber(const QString &text)
{
    QString digits;
    int i = 0;
    const int n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
            ++i;
    };
    skipBlanks();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        digits += text[i++];
    bool any = false, point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
            any = true;
        } else if (c == u'.' && !point) {
            digits += c;
            point = true;
        } else if (c == u' ' || c == u'\t') {
            continue;
        } else {
            break;
        }
    }
    if (!any)
        return 0.0;
    if (i < n && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        QString exp;
        int j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            exp += text[j++];
        bool expDigits = false;
        // At most six characters of sign and digits are taken, which keeps the exponent string
        // short.
        while (j < n && text[j].isDigit() && text[j].unicode() < 128 && exp.size() < 6) {
            exp += text[j++];
            expDigits = true;
        }
        if (expDigits)
            digits += u'e' + exp;
    }
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0.0;
    return v;
}

QString NumberText(double value)
{
    if (value == 0.0)
        return QStringLiteral("0");
    return QString::number(value, 'g', 15);
}

std::optional<short> RoundToInt16(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::nearbyint(value); // the default rounding mode rounds halves to even
    if (r < std::numeric_limits<short>::min() || r > std::numeric_limits<short>::max())
        return std::nullopt;
    return static_cast<short>(r);
}

} // namespace controller
