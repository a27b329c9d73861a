#pragma once
// Format: text formatting with the suite's classic conventions.
//
// A format string holds literal text and conversions of the form
//     "%" [index ":"] ["-"] [width] ["." precision] type
// where index, width and precision are decimal numbers or "*" (taken from the
// next argument, which must be an integer). The index is 0-based and sets the
// argument for this and the following conversions. Types (case does not matter):
//   d  signed decimal; precision = minimum digits, padded with zeros
//   u  unsigned decimal (a negative 32-bit value reads as 2^32 + value)
//   x  upper-case hexadecimal; precision = minimum digits
//   e  scientific, "-d.ddddE+ddd"; precision = significant digits (default 15)
//   f  fixed, "-ddd.dd"; precision = decimals (default 2)
//   g  shortest of fixed and scientific; precision = significant digits (default 15)
//   n  as f, with thousands separators
//   m  money: as n (default 2 decimals, no currency sign)
//   p  pointer, 16 upper-case hexadecimal digits
//   s  text; precision = maximum length
// "%%" gives "%". Width pads with blanks on the left, or on the right after "-".
//
// Format never throws: a missing argument or an argument of the wrong kind gives
// the marker "<?>" in place of the conversion; extra arguments are ignored; an
// incomplete or unknown conversion (a lone "%" at the end, "% x") is copied as it
// stands. Integer arguments are accepted by the floating conversions (e f g n m);
// floating arguments are refused by d, u and x. Widths and precisions are capped.
//
// Numbers use "." as decimal point and "," as thousands separator unless a
// FormatLocale is given.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace kv {

// The marker that stands for a missing or mismatched argument.
inline constexpr char16_t kFormatMarker[] = u"<?>";

// Largest width and precision honoured; larger requests are cut to these.
inline constexpr int kFormatMaxWidth = 4096;
inline constexpr int kFormatMaxFloatDigits = 18;

// One argument of Format. Made implicitly from the values callers pass.
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Double, String, Pointer };

    FormatArg(int v)
        : kind_(Kind::Signed)
        , i_(v)
        , wide_(false)
    {
    }
    FormatArg(long v)
        : kind_(Kind::Signed)
        , i_(v)
        , wide_(sizeof(long) > 4)
    {
    }
    FormatArg(long long v)
        : kind_(Kind::Signed)
        , i_(v)
        , wide_(true)
    {
    }
    FormatArg(unsigned v)
        : kind_(Kind::Unsigned)
        , u_(v)
        , wide_(false)
    {
    }
    FormatArg(unsigned long v)
        : kind_(Kind::Unsigned)
        , u_(v)
        , wide_(sizeof(long) > 4)
    {
    }
    FormatArg(unsigned long long v)
        : kind_(Kind::Unsigned)
        , u_(v)
        , wide_(true)
    {
    }
    FormatArg(double v)
        : kind_(Kind::Double)
        , d_(v)
    {
    }
    FormatArg(const QString& s)
        : kind_(Kind::String)
        , s_(s)
    {
    }
    FormatArg(QStringView s)
        : kind_(Kind::String)
        , s_(s.toString())
    {
    }
    FormatArg(QLatin1String s)
        : kind_(Kind::String)
        , s_(s)
    {
    }
    FormatArg(const char* s); // UTF-8; null gives an empty text
    FormatArg(const char16_t* s); // UTF-16, NUL-ended; null gives an empty text
    FormatArg(QChar c)
        : kind_(Kind::String)
        , s_(c)
    {
    }
    FormatArg(char16_t c)
        : kind_(Kind::String)
        , s_(QChar(c))
    {
    }
    FormatArg(char c)
        : kind_(Kind::String)
        , s_(QChar::fromLatin1(c))
    {
    }
    FormatArg(std::nullptr_t)
        : kind_(Kind::Pointer)
        , u_(0)
        , wide_(true)
    {
    }
    FormatArg(const void* p)
        : kind_(Kind::Pointer)
        , u_(reinterpret_cast<std::uintptr_t>(p))
        , wide_(true)
    {
    }
    // Booleans have no conversion of their own: pass their text instead.
    FormatArg(bool) = delete;

    Kind kind() const { return kind_; }
    bool isInteger() const { return kind_ == Kind::Signed || kind_ == Kind::Unsigned; }
    // True for 64-bit integers; d/u/x of a narrower negative value use 32 bits.
    bool isWide() const { return wide_; }
    std::int64_t signedValue() const { return kind_ == Kind::Signed ? i_ : static_cast<std::int64_t>(u_); }
    std::uint64_t unsignedValue() const
    {
        return kind_ == Kind::Signed ? static_cast<std::uint64_t>(i_) : u_;
    }
    double doubleValue() const;
    const QString& text() const { return s_; }

private:
    Kind kind_;
    union {
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
    };
    bool wide_ = false;
    QString s_;
};

// Separators used for numbers. The default is "." and ",".
struct FormatLocale {
    QString decimalSeparator = QStringLiteral(".");
    QString thousandSeparator = QStringLiteral(",");

    // The user's decimal point and digit grouping (from the system locale).
    static FormatLocale user();
};

// Format with an argument list built at run time.
QString formatArgs(const QString& fmt, std::span<const FormatArg> args, const FormatLocale& locale = {});

} // namespace kv

QString Format(const QString& fmt, std::initializer_list<kv::FormatArg> args);
QString Format(const kv::FormatLocale& locale, const QString& fmt, std::initializer_list<kv::FormatArg> args);
