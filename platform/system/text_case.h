#pragma once
// Precomposed folding and length-keeping case conversion of UTF-16 text.
//
// Folding composes every base letter and its combining marks into precomposed
// characters where Unicode has them (canonical composition, NFC): "e" + U+0301
// becomes U+00E9. The result may be shorter than the input, never longer.
//
// Casing maps each character on its own with the simple (one-to-one) Unicode
// mapping, the same for every language (the language-aware capitals below
// aside), so the text keeps its length and every
// character keeps its place: "ß" stays "ß" in capitals, dotless "ı" becomes "I",
// "İ" becomes "i", final sigma "ς" becomes "Σ" and "Σ" always lowers to "σ".
// A surrogate pair is mapped as a pair, and only when its mapping is again a
// supplementary character; lone surrogate halves are left as they are.
#include <cstddef>

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace kv {

// Canonical composition (NFC) of the text.
QString foldPrecomposed(const QString& text);

// Folds a text that comes piece by piece (a file read in blocks): the pieces'
// results joined are foldPrecomposed() of the whole text. The last composition
// run of a piece is kept back until the next piece shows whether marks follow.
class PrecomposedFolder {
public:
    // Appends the folded form of everything that can be folded so far to out;
    // with `last` everything is folded.
    void fold(QStringView piece, bool last, QString& out);

private:
    QString pending_;
};

// The text in capitals / small letters, one code unit for one code unit.
QString upperKeepLength(const QString& text);
QString lowerKeepLength(const QString& text);

// The same conversions in place over a buffer of n code units.
void upperInPlace(char16_t* text, size_t n);
void lowerInPlace(char16_t* text, size_t n);

// Capitals in a language, given as an ICU locale name ("tr_TR", "az", "" for
// none). Turkish, Azeri, Lithuanian and Greek make some capitals of their own
// (Turkish "i" becomes "\u0130", Greek capitals drop the tonos); there each
// character takes the language's capital, with the length kept: a character
// whose capital in the language is longer or shorter than itself takes its
// one-to-one capital instead, as upperInPlace gives it ("\u00DF" stays
// "\u00DF", never "SS"). Every other language is upperInPlace.
void upperInPlace(char16_t* text, size_t n, const QByteArray& locale);

// True when the language of the locale name makes capitals of its own.
bool hasOwnCapitals(const QByteArray& locale);

} // namespace kv

namespace kv::detail {
// foldPrecomposed over slices of at most maxSlice units (cut between composition
// runs), so that texts longer than the normaliser's 32-bit lengths fold whole.
QString foldPrecomposedInSlices(const QString& text, qsizetype maxSlice);
} // namespace kv::detail
