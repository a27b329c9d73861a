#pragma once
// Unit: html_utils (the HTML entity table and mark-up display)
// The suite's table of HTML character entities (HtmlEntities) and the routines
// that decode entities in a text buffer, escape plain text for HTML and show
// mark-up tags as coloured, visible text.
#include "user_entry_file.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

class TEntityRecList;
namespace kv {
bool ensureUserHtmlEntitiesLoaded(TEntityRecList& table, const QString& userFolder);
}

struct TEntity_rec {
    int32_t char_num = 0; // the character's code point
    int32_t len = 0; // length of `human` in UTF-16 units
    QString human; // the entity as written, with its "&" and any ";", e.g. "&gt;"
};

class TEntityRecHolder {
public:
    // Copies the record and sets its `len`.
    explicit TEntityRecHolder(const TEntity_rec& rec);
    TEntity_rec data;
};

// The entity table: one holder per entity, found by its written form ignoring
// the case of ASCII letters.
class TEntityRecList : public TSimpleUserTextFileReader {
public:
    TEntityRecList() = default;
    TEntityRecList(const TEntityRecList&) = delete;
    TEntityRecList& operator=(const TEntityRecList&) = delete;

    // Empties the table (the defaults go too), then reads the file. A missing
    // file leaves the table empty and answers false.
    bool LoadedFromFile(const QString& fileName) override;

    // Takes "&name" TAB-or-blank code: the code is an integer (decimal, or
    // hexadecimal after "$" or "0x"), else the code of its first character, or
    // 0 when empty. Entries of any other form are ignored.
    void AddIfFormatOK(const QString& entry) override;

    // Adds "&gt; 62", "&lt; 60" and "&ast; 42".
    void LoadUpDefaults();

    void Clear();
    void Add(const TEntity_rec& rec);
    int Count() const { return static_cast<int>(items_.size()); }
    const TEntityRecHolder& Items(int index) const { return *items_[static_cast<size_t>(index)]; }

    // The first entity whose written form equals `human` ignoring ASCII case;
    // null when none.
    const TEntityRecHolder* Find(QStringView human) const;

    // Length of the longest written form in the table.
    int MaxHumanLength() const { return maxHumanLength_; }

    // True once a file load has been tried on this table (by any caller).
    bool UserFileTried() const { return userFileTried_; }
    // True when the table holds the entries of a file that was read.
    bool HoldsFileEntries() const { return holdsFileEntries_; }

private:
    friend bool kv::ensureUserHtmlEntitiesLoaded(TEntityRecList&, const QString&);

    std::vector<std::unique_ptr<TEntityRecHolder>> items_;
    QHash<QString, int> index_; // lower-cased written form -> first position
    int maxHumanLength_ = 0;
    bool userFileTried_ = false;
    bool holdsFileEntries_ = false;
};

// The table every program decodes with: the three defaults from start-up until
// the user's file is loaded.
extern TEntityRecList HtmlEntities;

// The text with '"', '&', '<', '>' as named entities and the backslash and
// every code from 160 to 255 as decimal numeric entities.
QString HtmlEscaped(const QString& text);

// Every tag "<...>" of the text as <font color = "#RRGGBB">&lt;...&gt;</font>
// (colour as at least six upper-case hexadecimal digits, the tag's inner text
// escaped); the text between tags, and everything from a "<" that has no later
// ">", is copied unchanged.
QString TagsAsColouredHtml(const QString& text, int32_t colour);

// Decodes the entities of a zero-terminated UTF-16 buffer in place and answers
// the decoded length (the buffer is zero-terminated there): numeric entities
// "&#62;" "&#x3E;" (";" optional) and the table's named ones (ending at a blank
// or ";", which goes too). A code above U+FFFF becomes its surrogate pair (its
// low 16 bits alone would name another character, or a NUL that ends the text).
// An entity that names no character (0, beyond U+10FFFF, or unknown) is kept as
// written; an "&" at the very end is dropped.
int32_t DecodeEntitiesInPlace(char16_t* buffer, const TEntityRecList& table = HtmlEntities);

namespace kv {

// The name of the user's entity file.
inline constexpr char16_t kHtmlEntitiesFileName[] = u"html_entities.txt";

// Loads the user's "html_entities.txt" from `userFolder` (the suite's "user"
// folder when empty) into `table` the first time the table is asked, so that
// readers of HTML texts can call it for every text. When the file is missing,
// empty or unreadable the table keeps what it had (the defaults). True when the
// table holds the entries of a user file.
bool ensureUserHtmlEntitiesLoaded(TEntityRecList& table = HtmlEntities, const QString& userFolder = {});

// DecodeEntitiesInPlace on a copy of `text` (up to its first NUL).
QString entitiesDecoded(QStringView text, const TEntityRecList& table = HtmlEntities);

} // namespace kv
