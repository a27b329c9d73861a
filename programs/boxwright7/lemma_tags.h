#pragma once
// The Lemma file and Tags pages without widgets.
//
// Lemma file: marked-up texts whose word elements carry a lemma (head word) attribute, e.g.
//     <w c5="VVD" hw="go" pos="VERB">went </w>
// are read for (head word, form) pairs; the list written holds one line per head word with
// its forms: "GO -> <VVD>WENT,<VVN>GONE" (UTF-16 with a byte-order mark).
//
// Tags: every text is checked for spans between a start and an end string that are longer
// than allowed, and (optionally) for upper-case tags that are opened more or less often
// than they are closed, or left open inside another element.
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

// A context typed as left part, "*", right part.
struct TContextParts {
    QString left;
    QString right;
};
// The edit's text parsed (trimmed; it must hold a "*"). With `strict` the left part must
// not be empty and the right part must not be empty either.
std::optional<TContextParts> ParseContextEdit(const QString& text, bool strict);
// The trimmed text between the context's left part and the next right part, or empty.
QString ExtractContextValue(const TContextParts& context, const QString& text);

// True when the text holds a character that may not stand in a lemma list: outside angle
// brackets only letters are allowed; inside "<...>" letters and digits (so "<NN1>WORD" and
// "<AJ0>FINE" are kept, "CAN'T" and "E-MAIL" are not).
bool HasNonLetterChars(const QString& text);

struct TVariantsSubClass {
    int headword_freq = 1;
    std::map<QString, int> sub_strings; // form -> frequency
};

class THeadWordStringlistWithSubStringlist {
public:
    int minimum_headword_Freq = 2;
    int min_variant_freq = 2;
    std::map<QString, TVariantsSubClass> headwords;

    // Counts one pair; nothing when the form equals its head word.
    void AddLemmaPair(const QString& lemma, const QString& wd);
    // The lines of the list: head words in sorted order that pass the thresholds, each with
    // its forms that do.
    QStringList Lines() const;
    // Writes Lines() as UTF-16 LE with a byte-order mark; the number of lines, or -1 when
    // the file could not be written (`error` says why).
    int ProcessAndSaveToFile(const QString& fileName, QString* error = nullptr) const;
    void Clear() { headwords.clear(); }
};

struct TLemmaContexts {
    TContextParts markup; // "<w" and "</w>"
    TContextParts lemma; // 'hw="' and '"'
    TContextParts word; // ">" and " </w>"
    std::optional<TContextParts> extra; // 'c5="' and '"'
};

// Adds the pairs of one text to the list.
void AddLemmaPairsOfText(
    const QString& text, const TLemmaContexts& contexts, THeadWordStringlistWithSubStringlist& list);

// ---------------------------------------------------------------- Tags

struct TTagProblem {
    int code = 0; // 100 too long, 200 unmatched, 300 different counts
    int hitPercent = 0;
    QString problem;
    QString context;
};

class TTagChecker {
public:
    TTagChecker(const QString& commentTag, int maxTagLen, std::function<bool(const TTagProblem&)> reporter);

    // Runs the whole check of one text: the upper-case tag stages when asked, then the
    // start/end spans of the whole text.
    void CheckText(
        const QString& text, bool checkUppercase, const QString& switchOn, const QString& switchOff);

    int MisMatchedTags(const QString& x);
    bool CheckIsComment(const QString& x) const;
    void CheckThroughTagsOf(const QString& tag, const QString& offTag);

    QString markup_only;
    QString bad_tag_to_report;
    QString comment_tag;
    std::map<QString, std::vector<qsizetype>> UPPER_taglist; // tag -> positions in markup_only
    int max_tag_length = 2;

private:
    std::function<bool(const TTagProblem&)> problem_reporter;
};

// The report lines of one problem: the file's name, then the problem line.
QStringList TagProblemLines(const QString& fileName, const TTagProblem& p);
