#pragma once
// Languages by LCID, and the order of words in a language.
//
// An LCID (a 32-bit language identifier: primary language in bits 0-9, sub-
// language in bits 10-15, sort order in bits 16-19) maps to a locale name such as
// "en_US", "es_ES" (3082, modern sort) or "es_ES@collation=traditional" (1034).
// An LCID whose sub-language is unknown falls back to its primary language
// (0x3039 gives "hi"); LCID 0, LCIDs naming no language and unknown LCIDs have no
// locale name ("") and sort by the root (language-neutral) order.
//
// Words are compared by a Collator made for an LCID, case-sensitive or not:
//   case-sensitive     letters, then accents, then case and other variant forms
//                      (width, small kana) are told apart, in that order of weight;
//   case-insensitive   letters and accents count, case and variant forms do not.
// Characters the language ignores entirely (controls, joiners) make no
// difference to a Collator. Two words are the same word only when their code
// units are identical: sameWord() and compareWords() add that tie-break, so two
// distinct words never merge.
//
// Threads: a Collator object may be used by one thread at a time. forLcid()
// keeps one Collator per (LCID, case) for each calling thread, so any thread may
// call it and the free functions below freely.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringView>

struct UCollator;

namespace kv {

// The language the suite uses when none is chosen: English (United States).
inline constexpr uint32_t kDefaultLcid = 1033;

// The locale name of an LCID ("en_US"), or "" when it names no language.
QString lcidToLocaleName(uint32_t lcid);

// The LCID of a locale name: "de_DE", "de-DE" (a language tag) and "de_de" all
// give 1031; a bare language gives its neutral LCID ("de" gives 7); 0 when unknown.
uint32_t localeNameToLcid(const QString& name);

// The name of an LCID's language for people: in English ("German (Germany)") or,
// when native, in the language itself ("Deutsch (Deutschland)"). "" when the
// LCID names no language.
QString lcidDisplayName(uint32_t lcid, bool native = false);

class Collator {
public:
    // A collator of its own for the LCID's language (the root order when the LCID
    // names none). Prefer forLcid(), which caches.
    Collator(uint32_t lcid, bool caseSensitive);
    ~Collator();
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    // This thread's collator for (lcid, caseSensitive), made on first use and
    // kept until the thread ends.
    static const Collator& forLcid(uint32_t lcid, bool caseSensitive);

    uint32_t lcid() const { return lcid_; }
    bool caseSensitive() const { return caseSensitive_; }
    // The locale whose order is used ("" for the root order).
    QString localeName() const { return localeName_; }

    // -1, 0 or 1 as a sorts before, with or after b in the language's order.
    int compare(QStringView a, QStringView b) const;
    int compare(const char16_t* a, size_t na, const char16_t* b, size_t nb) const;

    // A byte string whose plain byte order (memcmp, shorter first on a tie) is the
    // order of compare(); equal keys for strings compare() finds equal.
    QByteArray sortKey(QStringView s) const;
    // The same key appended to out; answers its length. For building many keys
    // in one buffer without an allocation per key.
    size_t appendSortKey(QStringView s, QByteArray& out) const;
    // For a case-sensitive collator: how much of a key it made (key[0..n),
    // without the closing 0) is the key the case-insensitive collator of the
    // same language makes for the same string. (The case-insensitive key is
    // the case-sensitive one up to its case and variant-form level.)
    size_t caseInsensitiveLength(const char* key, size_t n) const;

private:
    struct PlainLetters;
    // capitals: the table of the letters A to Z, else of a to z.
    const PlainLetters& plainLetters(bool capitals) const;

    uint32_t lcid_;
    bool caseSensitive_;
    QString localeName_;
    UCollator* collator_ = nullptr; // null only when no order data could be loaded
    mutable std::unique_ptr<PlainLetters> plain_[2]; // a to z, A to Z: made on the first key of such a word
};

// True when the collator finds a and b equal and their code units are identical.
bool sameWord(const Collator& collator, QStringView a, QStringView b);

// The collator's order with ties broken by code units: 0 only for identical words.
int compareWords(const Collator& collator, QStringView a, QStringView b);

// A sort key whose byte order is the order of compareWords(): the collator's key
// followed by the code units (big-endian), so only identical words get equal keys.
QByteArray wordSortKey(const Collator& collator, QStringView s);
// The same key appended to out; answers the length of its first part, the
// collator's key (which is the collator's sortKey(s)).
size_t appendWordSortKey(const Collator& collator, QStringView s, QByteArray& out);

// Locale-aware comparison as the system's string comparison offers it.
inline constexpr uint32_t NORM_IGNORECASE = 0x00000001;
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

// Compares two UTF-16 strings in the LCID's order: CSTR_LESS_THAN, CSTR_EQUAL or
// CSTR_GREATER_THAN, or 0 when an argument is invalid (a null string with a
// non-zero length, a length below -1). A length of -1 means "up to the first
// NUL". Of the flags, NORM_IGNORECASE is honoured; other flags are ignored.
int compareStringW(uint32_t lcid, uint32_t flags, const char16_t* a, int na, const char16_t* b, int nb);

// The same for text that was stored as ANSI bytes. The caller decodes the bytes
// from their code page first (the code-page converter is a separate unit); the
// comparison itself is then the same as compareStringW's.
int compareStringA(uint32_t lcid, uint32_t flags, const QString& a, const QString& b);

} // namespace kv
