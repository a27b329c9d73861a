/*
 * Renders a printf-like format string into a QString. formatArgs scans for '%' and parses an
 * optional argument index, a left flag, a width and a precision, then hands the conversion letter
 * and its argument to render. render picks a text builder for integers, floats, pointers or
 * strings. One cursor over the argument list is shared by conversions and '*' fields, and an index
 * followed by ':' resets it. Builders use the FormatLocale separators and are capped by
 * kFormatMaxWidth and kFormatMaxFloatDigits; each result is padded by appendPadded, or replaced by
 * the marker when the argument is missing or cannot be rendered, or when a '*' field was bad.
 */
#include "kv_format.h"

#include "ansi_text.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace kv {

FormatArg::FormatArg(const char* s)
    : kind_(Kind::String)
    , u_(0)
{
    // A null pointer leaves s_ as an empty QString instead of converting it.
    if (s)
        s_ = QString::fromUtf8(s);
}

FormatArg::FormatArg(const char16_t* s)
    : kind_(Kind::String)
    , u_(0)
{
    // Null leaves s_ empty, as with the const char* constructor.
    if (s)
        s_ = utf16UnitsAsString(s);
}

// Integers widen to double, so 64-bit values beyond 2^53 may lose low bits; strings and pointers
// read as 0.0, but render refuses them before calling this.
double FormatArg::doubleValue() const
{
    switch (kind_) {
    case Kind::Double:
        return d_;
    case Kind::Signed:
        return static_cast<double>(i_);
    case Kind::Unsigned:
        return static_cast<double>(u_);
    default:
        return 0.0;
    }
}

// Only the two separators are taken from QLocale::system(); digit shapes and the rest of the
// locale are not used.
FormatLocale FormatLocale::user()
{
    const QLocale system = QLocale::system();
    FormatLocale l;
    l.decimalSeparator = system.decimalPoint();
    l.thousandSeparator = system.groupSeparator();
    return l;
}

namespace {

// Builds the placeholder text from kFormatMarker each time it is emitted.
QString marker()
{
    return QString::fromUtf16(kFormatMarker);
}

// Parsed layout of one conversion: left comes from '-' or a negative width, the width is capped
// when applied, and precision -1 means none was given.
struct Layout {
    bool left = false;
    int width = 0;
    int precision = -1; // -1: the conversion's default
};

// Width is cut to kFormatMaxWidth, and a body as wide or wider is appended whole, never truncated;
// body "42" with width 5 gives "   42", or "42   " when left is set.
void appendPadded(QString& out, const QString& body, const Layout& layout)
{
    const qsizetype width = std::min(layout.width, kFormatMaxWidth);
    const qsizetype fill = width - body.size();
    if (fill <= 0) {
        out += body;
    } else if (layout.left) {
        out += body;
        out += QString(fill, u' ');
    } else {
        out += QString(fill, u' ');
        out += body;
    }
}

// Pads a string of digits with leading zeros up to the precision.
QString zeroPadded(QString digits, int precision)
{
    // With no precision given, wanted is negative and nothing is added; "7" with precision 3 gives
    // "007".
    const qsizetype wanted = std::min(precision, kFormatMaxWidth);
    if (digits.size() < wanted)
        digits.prepend(QString(wanted - digits.size(), u'0'));
    return digits;
}

// The two's-complement bits of an integer argument: 32 bits for a narrow
// negative value, as the classic runtime shows Integer arguments.
std::uint64_t unsignedBits(const FormatArg& a)
{
    // int -1 gives 0xFFFFFFFF (4294967295), while long long -1 goes through unsignedValue and
    // gives 2^64-1.
    if (a.kind() == FormatArg::Kind::Signed && !a.isWide())
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(a.signedValue()));
    return a.unsignedValue();
}

void insertGrouping(QString& intDigits, const QString& separator)
{
    if (separator.isEmpty())
        return;
    // Inserting from the right keeps earlier positions valid, and pos > 0 avoids a leading
    // separator: "1234567" gets commas at 4 then 1 to become "1,234,567".
    for (qsizetype pos = intDigits.size() - 3; pos > 0; pos -= 3)
        intDigits.insert(pos, separator);
}

// Decides whether a negative value kept a visible digit after rounding, so -0.001 with 2 decimals
// prints "0.00", not "-0.00".
bool hasNonZeroDigit(const QString& t)
{
    return std::any_of(t.cbegin(), t.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
}

// Called only for non-finite values, so anything not NaN is an infinity and its sign picks INF or
// -INF.
QString specialFloat(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Fixed notation with the locale's separators; a result of only zeros has no sign.
QString fixedText(double v, int decimals, bool grouped, const FormatLocale& locale)
{
    if (!std::isfinite(v))
        return specialFloat(v);
    // Qt's conversion rounds halves away from zero, as the classic runtime did.
    const QString t = QString::number(std::fabs(v), 'f', decimals);
    // The magnitude is formatted so the sign can be added after the zero check; with 0 decimals
    // QString::number writes no dot, and the fraction is omitted.
    const qsizetype dot = t.indexOf(u'.');
    QString intPart = dot < 0 ? t : t.left(dot);
    if (grouped)
        insertGrouping(intPart, locale.thousandSeparator);
    QString result;
    // std::signbit also catches -0.0, but the digit check drops the sign when nothing nonzero
    // remains.
    if (std::signbit(v) && hasNonZeroDigit(t))
        result += u'-';
    result += intPart;
    if (dot >= 0) {
        result += locale.decimalSeparator;
        result += QStringView(t).mid(dot + 1);
    }
    return result;
}

// Splits "d.ddde+XX" as written by QString::number into mantissa and exponent.
void splitExponent(const QString& t, QString& mantissa, int& exponent)
{
    // Without an 'e' the whole text is the mantissa and the exponent is 0; "1.50e+03" gives "1.50"
    // and 3.
    const qsizetype e = t.indexOf(u'e');
    mantissa = e < 0 ? t : t.left(e);
    exponent = e < 0 ? 0 : QStringView(t).mid(e + 1).toInt();
}

QString exponentText(int exponent)
{
    // Always a sign and at least three digits: 3 gives "E+003" and -12 gives "E-012".
    QString digits = QString::number(std::abs(exponent));
    if (digits.size() < 3)
        digits.prepend(QString(3 - digits.size(), u'0'));
    return QStringLiteral("E") + (exponent < 0 ? u'-' : u'+') + digits;
}

QString withDecimalSeparator(QString mantissa, const FormatLocale& locale)
{
    // Only the first '.' is replaced; QString::number output has at most one.
    const qsizetype dot = mantissa.indexOf(u'.');
    if (dot >= 0)
        mantissa.replace(dot, 1, locale.decimalSeparator);
    return mantissa;
}

// Scientific notation with the given number of significant digits.
QString scientificText(double v, int digits, const FormatLocale& locale)
{
    if (!std::isfinite(v))
        return specialFloat(v);
    QString mantissa;
    int exponent = 0;
    // N significant digits means N-1 digits after the point in 'e' form; 12345.0 with 3 digits
    // gives "1.23e+04", which becomes "1.23E+004".
    splitExponent(QString::number(std::fabs(v), 'e', digits - 1), mantissa, exponent);
    QString result;
    if (std::signbit(v) && hasNonZeroDigit(mantissa))
        result += u'-';
    return result + withDecimalSeparator(mantissa, locale) + exponentText(exponent);
}

void stripTrailingZeros(QString& t)
{
    // The guard keeps integers such as "100" intact; only fractional trailing zeros and a dangling
    // point are removed.
    if (t.indexOf(u'.') < 0)
        return;
    while (t.endsWith(u'0'))
        t.chop(1);
    if (t.endsWith(u'.'))
        t.chop(1);
}

// The shorter of fixed and scientific notation, without trailing zeros.
QString generalText(double v, int digits, const FormatLocale& locale)
{
    if (!std::isfinite(v))
        return specialFloat(v);
    const double a = std::fabs(v);
    QString mantissa;
    int exponent = 0;
    splitExponent(QString::number(a, 'e', digits - 1), mantissa, exponent);
    QString body;
    // Scientific form is chosen for exponents below -5 or at least the digit count: with 15
    // digits, 1e15 and 1e-6 use E notation, while 123.5 stays fixed; zero always takes the fixed
    // branch.
    if (a != 0.0 && (exponent < -5 || exponent >= digits)) {
        stripTrailingZeros(mantissa);
        body = withDecimalSeparator(mantissa, locale) + exponentText(exponent);
    } else {
        // digits-1-exponent decimals keeps the requested significant digits; 123.456 with 15
        // digits has exponent 2, so it gets 12 decimals before the zeros are stripped.
        body = QString::number(a, 'f', std::max(0, digits - 1 - exponent));
        stripTrailingZeros(body);
        body = withDecimalSeparator(body, locale);
    }
    // Only the part before 'E' is checked, because exponent digits say nothing about whether the
    // value rounded to zero; fixed text has no 'E', and left(-1) keeps the whole string.
    if (std::signbit(v) && hasNonZeroDigit(body.left(body.indexOf(u'E'))))
        body.prepend(u'-');
    return body;
}

// Renders one conversion; false when the argument does not fit it.
bool render(QChar type, const FormatArg& a, const Layout& layout, const FormatLocale& locale, QString& body)
{
    // floatDigits is negative when no precision was given; each float branch tests
    // layout.precision first and then uses its default instead.
    const int floatDigits = std::min(layout.precision, kFormatMaxFloatDigits);
    switch (type.toLower().unicode()) {
    case u'd': {
        if (!a.isInteger())
            return false;
        // The magnitude is negated in unsigned arithmetic, so the most negative 64-bit value needs
        // no signed overflow; unsigned arguments above INT64_MAX print unchanged.
        const bool negative = a.kind() == FormatArg::Kind::Signed && a.signedValue() < 0;
        const std::uint64_t magnitude
            = negative ? 0 - static_cast<std::uint64_t>(a.signedValue()) : a.unsignedValue();
        body = zeroPadded(QString::number(magnitude), layout.precision);
        if (negative)
            body.prepend(u'-');
        return true;
    }
    case u'u':
        if (!a.isInteger())
            return false;
        body = zeroPadded(QString::number(unsignedBits(a)), layout.precision);
        return true;
    case u'x':
        if (!a.isInteger())
            return false;
        body = zeroPadded(QString::number(unsignedBits(a), 16).toUpper(), layout.precision);
        return true;
    case u'p':
        if (a.kind() != FormatArg::Kind::Pointer && !a.isInteger())
            return false;
        // Pointers ignore the precision and always show at least 16 hexadecimal digits.
        body = zeroPadded(QString::number(a.unsignedValue(), 16).toUpper(), 16);
        return true;
    case u'e':
    case u'f':
    case u'g':
    case u'n':
    case u'm': {
        if (a.kind() != FormatArg::Kind::Double && !a.isInteger())
            return false;
        const double v = a.doubleValue();
        const QChar t = type.toLower();
        // e and g treat the precision as significant digits (at least 1, default 15); f, n and m
        // treat it as decimals (default 2), and n and m differ from f only by grouping.
        if (t == u'e')
            body = scientificText(v, layout.precision < 0 ? 15 : std::max(1, floatDigits), locale);
        else if (t == u'g')
            body = generalText(v, layout.precision < 0 ? 15 : std::max(1, floatDigits), locale);
        else
            body = fixedText(v, layout.precision < 0 ? 2 : floatDigits, t != u'f', locale);
        return true;
    }
    case u's':
        if (a.kind() != FormatArg::Kind::String)
            return false;
        body = leftWhole(a.text(), layout.precision);
        return true;
    default:
        return false;
    }
}

// Must list the same letters as render's cases; a letter accepted here that render rejects yields
// the marker instead of literal text.
bool isConversion(QChar c)
{
    switch (c.toLower().unicode()) {
    case u'd':
    case u'u':
    case u'x':
    case u'e':
    case u'f':
    case u'g':
    case u'n':
    case u'm':
    case u'p':
    case u's':
        return true;
    default:
        return false;
    }
}

} // namespace

QString formatArgs(const QString& fmt, std::span<const FormatArg> args, const FormatLocale& locale)
{
    QString out;
    // Leaves room for the format plus about 16 characters per argument, to limit regrowth.
    out.reserve(fmt.size() + 16 * qsizetype(args.size()));
    const qsizetype n = fmt.size();
    std::size_t next = 0; // the argument the next conversion takes
    qsizetype i = 0;

    while (i < n) {
        const qsizetype percent = fmt.indexOf(u'%', i);
        if (percent < 0) {
            out += QStringView(fmt).mid(i);
            break;
        }
        out += QStringView(fmt).mid(i, percent - i);
        i = percent + 1;
        // '%%' is handled before any parsing, so it never takes an argument.
        if (i < n && fmt[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }

        bool bad = false;
        // Reads a decimal number or "*" (the next argument, which must be an integer).
        auto readNumber = [&](long long& value) -> bool {
            // A '*' always takes an argument slot, even when that slot is missing or not an
            // integer, so later conversions stay aligned; the value is clamped to plus or minus
            // 1000000.
            if (i < n && fmt[i] == u'*') {
                ++i;
                if (next < args.size() && args[next].isInteger()) {
                    const long long v = args[next].signedValue();
                    value = std::clamp<long long>(v, -1000000, 1000000);
                } else {
                    bad = true;
                    value = 0;
                }
                ++next;
                return true;
            }
            if (i >= n || fmt[i].unicode() < u'0' || fmt[i].unicode() > u'9')
                return false;
            value = 0;
            while (i < n && fmt[i].unicode() >= u'0' && fmt[i].unicode() <= u'9') {
                // Digits saturate at 1000000, so a long run of digits cannot overflow.
                value = std::min<long long>(value * 10 + (fmt[i].unicode() - u'0'), 1000000);
                ++i;
            }
            return true;
        };

        Layout layout;
        long long number = 0;
        bool haveNumber = readNumber(number);
        // A number followed by ':' is an index, not a width, and moves the shared cursor: "%1:s
        // %s" takes arguments 1 and then 2.
        if (haveNumber && i < n && fmt[i] == u':') {
            ++i;
            if (number < 0)
                bad = true;
            else
                next = static_cast<std::size_t>(number);
            haveNumber = false;
        }
        // After an index, or when no number came first, any '-' flags and then a width are read; a
        // number that was not followed by ':' is kept as the width.
        if (!haveNumber) {
            while (i < n && fmt[i] == u'-') {
                layout.left = true;
                ++i;
            }
            haveNumber = readNumber(number);
        }
        if (haveNumber) {
            // A negative width, which only '*' can supply, means left alignment, as with '-'.
            if (number < 0) {
                layout.left = true;
                number = -number;
            }
            layout.width = static_cast<int>(std::min<long long>(number, kFormatMaxWidth));
        }
        // A '.' with no number means precision 0, and a negative '*' precision means none.
        if (i < n && fmt[i] == u'.') {
            ++i;
            if (readNumber(number))
                layout.precision
                    = number < 0 ? -1 : static_cast<int>(std::min<long long>(number, kFormatMaxWidth));
            else
                layout.precision = 0;
        }

        if (i >= n || !isConversion(fmt[i])) {
            // Not a conversion: keep the text as written (a following "%" starts anew).
            const qsizetype end = (i < n && fmt[i] != u'%') ? i + 1 : i;
            out += QStringView(fmt).mid(percent, end - percent);
            i = end;
            continue;
        }
        const QChar type = fmt[i++];
        const FormatArg* arg = next < args.size() ? &args[next] : nullptr;
        // The cursor advances even when no argument is left, so each conversion owns one slot.
        ++next;
        QString body;
        // bad also covers an earlier '*' in this spec that had no integer argument; the marker is
        // not padded to the width.
        if (bad || !arg || !render(type, *arg, layout, locale, body))
            out += marker();
        else
            appendPadded(out, body, layout);
    }
    return out;
}

} // namespace kv

// Uses the default FormatLocale, so "." and ","; the list's backing array lives until the call
// returns.
QString Format(const QString& fmt, std::initializer_list<kv::FormatArg> args)
{
    return kv::formatArgs(fmt, std::span<const kv::FormatArg>(args.begin(), args.size()));
}

// Same as the plain form, with the caller's separators.
QString Format(const kv::FormatLocale& locale, const QString& fmt, std::initializer_list<kv::FormatArg> args)
{
    return kv::formatArgs(fmt, std::span<const kv::FormatArg>(args.begin(), args.size()), locale);
}
