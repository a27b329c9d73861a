/*
 * Reads lemma-marked elements out of texts into a head-word table and writes it as a filtered
 * list, and checks marked-up texts for over-long spans and unbalanced upper-case tags.
 * AddLemmaPairsOfText cuts each element out with the markup context, takes the head word, the form
 * and an optional extra tag from it with ExtractContextValue, and counts the upper-cased pair in
 * THeadWordStringlistWithSubStringlist, whose Lines filters by frequency and by HasNonLetterChars.
 * TTagChecker::CheckText first records the upper-case tags of the mark-up alone with their
 * positions in markup_only, then compares their opening and closing counts and looks inside each
 * element for tags left open, and last measures the switch-on to switch-off spans of the whole
 * text. Every problem goes to the reporter as a TTagProblem, and TagProblemLines turns one into
 * report lines.
 */
#include "lemma_tags.h"

#include "resource_strings.h"
#include "ansi_text.h"
#include "kv_file_names.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_markup_strings.h"

#include <algorithm>

std::optional<TContextParts> ParseContextEdit(const QString& text, bool strict)
{
    const QString t = text.trimmed();
    // Only the first "*" splits: 'hw="*"' gives the left part 'hw="' and the right part '"', and
    // any further star stays in the right part.
    const qsizetype star = t.indexOf(u'*');
    if (t.isEmpty() || star < 0)
        return std::nullopt;
    TContextParts p { t.left(star), t.mid(star + 1) };
    if (strict && (p.left.isEmpty() || p.right.isEmpty()))
        return std::nullopt;
    return p;
}

QString ExtractContextValue(const TContextParts& context, const QString& text)
{
    // The first occurrence of the left part is used; an empty left part is found at 0, so the
    // value then starts at the text's start. Example: in 'c5="VVD" hw="go">went </w>' with 'hw="'
    // and '"' the value is "go".
    const qsizetype l = text.indexOf(context.left);
    if (l < 0)
        return {};
    const qsizetype from = l + context.left.size();
    // An empty right part takes everything after the left part.
    const qsizetype r = context.right.isEmpty() ? text.size() : text.indexOf(context.right, from);
    if (r < 0)
        return {};
    return text.mid(from, r - from).trimmed();
}

bool HasNonLetterChars(const QString& text)
{
    // Taken over the whole text: a '<' when no '>' occurs anywhere, or a '>' when no '<' occurs,
    // makes the text unacceptable at once.
    const bool hasOpen = text.contains(u'<');
    const bool hasClose = text.contains(u'>');
    int depth = 0;
    // Trace of "<NN1>WORD": '<' sets depth 1, so the digit 1 passes, '>' brings depth back to 0
    // (never below), and WORD is letters, giving false; "E-MAIL" stops at '-'. An empty text gives
    // false.
    for (QChar c : text) {
        if (c == u'<') {
            if (!hasClose)
                return true;
            ++depth;
        } else if (c == u'>') {
            if (!hasOpen)
                return true;
            depth = std::max(0, depth - 1);
        } else if (!(c.isLetter() || (depth > 0 && c.isDigit()))) {
            return true;
        }
    }
    return false;
}

void THeadWordStringlistWithSubStringlist::AddLemmaPair(const QString& lemma, const QString& wd)
{
    // A form equal to its head word is not counted at all, not even towards the head word's
    // frequency; a form with an extra tag in front never equals its head word.
    if (lemma == wd)
        return;
    auto it = headwords.find(lemma);
    if (it == headwords.end()) {
        // A new head word starts with headword_freq 1 from TVariantsSubClass, so headword_freq
        // ends up counting every pair added for it.
        TVariantsSubClass v;
        v.sub_strings[wd] = 1;
        headwords.emplace(lemma, std::move(v));
        return;
    }
    ++it->second.headword_freq;
    ++it->second.sub_strings[wd];
}

QStringList THeadWordStringlistWithSubStringlist::Lines() const
{
    QStringList lines;
    for (const auto& [head, v] : headwords) {
        // The maps are ordered, so head words and their forms come out sorted; a head word whose
        // forms all fail gives no line. Example at both minimums 2: GO with <VVD>WENT three times
        // and <VVN>GONE once gives "GO -> <VVD>WENT".
        if (head.isEmpty() || v.headword_freq < minimum_headword_Freq || HasNonLetterChars(head))
            continue;
        QStringList forms;
        for (const auto& [form, freq] : v.sub_strings)
            if (freq >= min_variant_freq && !HasNonLetterChars(form))
                forms << form;
        if (!forms.isEmpty())
            lines << head + QStringLiteral(" -> ") + forms.join(u',');
    }
    return lines;
}

int THeadWordStringlistWithSubStringlist::ProcessAndSaveToFile(const QString& fileName, QString* error) const
{
    const QStringList lines = Lines();
    // The lines are joined with CR LF and written whole; when writing fails, -1 is returned.
    if (!kv::saveFileAtomically(fileName, kv::encodeUtf16LeWithBom(kv::joinCrlf(lines)), error))
        return -1;
    return int(lines.size());
}

void AddLemmaPairsOfText(
    const QString& text, const TLemmaContexts& c, THeadWordStringlistWithSubStringlist& list)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype l = text.indexOf(c.markup.left, from);
        if (l < 0)
            break;
        const qsizetype start = l + c.markup.left.size();
        // The right part is searched from one character after the left part's start; an element
        // with no right part after it is skipped and the search resumes one character further on.
        const qsizetype r = text.indexOf(c.markup.right, l + 1);
        if (r < 0) {
            from = l + 1;
            continue;
        }
        // The element runs from after the left part through the whole right part, so a word
        // context ending in the closing string, such as " </w>", is still found in it. Example:
        // '<w c5="VVD" hw="go">went </w>' gives the pair ("GO", "<VVD>WENT").
        const QString element = text.mid(start, r + c.markup.right.size() - start);
        QString extra = c.extra ? ExtractContextValue(*c.extra, element) : QString();
        if (!extra.isEmpty())
            extra = kv::Angle_Bracketed(extra);
        const QString lemma = ExtractContextValue(c.lemma, element);
        const QString word = ExtractContextValue(c.word, element);
        if (!lemma.isEmpty() && !word.isEmpty())
            list.AddLemmaPair(lemma.toUpper(), extra.toUpper() + word.toUpper());
        // The next search starts one character after this element's start, so an element beginning
        // inside this one is read as well.
        from = l + 1;
    }
}

// ---------------------------------------------------------------- Tags

TTagChecker::TTagChecker(
    const QString& commentTag, int maxTagLen, std::function<bool(const TTagProblem&)> reporter)
    : comment_tag(commentTag)
    , max_tag_length(maxTagLen)
    , problem_reporter(std::move(reporter))
{
}

bool TTagChecker::CheckIsComment(const QString& x) const
{
    // Without a comment tag nothing counts as comment.
    if (comment_tag.isEmpty())
        return false;
    const QString off = kv::SameTagButSwitchedOff(comment_tag);
    // True when some comment tag in x has no switched-off tag after it; each closed pair is
    // stepped over, so a text whose comments are all closed gives false, and with an empty
    // switched-off form any opening counts as unclosed.
    qsizetype i = 0;
    for (;;) {
        const qsizetype on = x.indexOf(comment_tag, i);
        if (on < 0)
            return false;
        const qsizetype closed = off.isEmpty() ? -1 : x.indexOf(off, on + comment_tag.size());
        if (closed < 0)
            return true;
        i = closed + off.size();
    }
}

int TTagChecker::MisMatchedTags(const QString& x)
{
    bad_tag_to_report.clear();
    const qsizetype gt = x.indexOf(u'>');
    const qsizetype lt = x.lastIndexOf(u'<');
    // Needs a '>' and a later '<' with at least two characters between them: "<B>x</B>" has a
    // one-character inner part and gives -1, as does a text lacking either bracket.
    if (gt < 0 || lt < 0 || lt < gt + 3)
        return -1;
    // openTag runs up to the first '>', closeTag from the last '<', and inner is what lies between
    // them.
    const QString openTag = x.left(gt + 1);
    const QString closeTag = x.mid(lt);
    const QString inner = x.mid(gt + 1, lt - gt - 1);
    // An inner part longer than the allowed length that holds a single tag is reported whole with
    // code 100.
    if (inner.size() > max_tag_length && kv::NumberOfTagsWithinChunk(inner) == 1) {
        bad_tag_to_report = inner;
        return 100;
    }
    const QString found = kv::OpenWithoutCloseTagInText(
        openTag, closeTag, inner, [this](const QString& s) { return CheckIsComment(s); }, 80, 1, 1);
    if (found.isEmpty())
        return -1;
    // Code 200 carries the element's two tags in quotes, then the open tag found in parentheses.
    bad_tag_to_report
        = _KVContextColonOpenQuotes + openTag + closeTag + u'"' + QStringLiteral(" (") + found + u')';
    return 200;
}

void TTagChecker::CheckThroughTagsOf(const QString& tag, const QString& offTag)
{
    auto on = UPPER_taglist.find(tag);
    auto off = UPPER_taglist.find(offTag);
    // Only tags whose opening and switched-off forms both occur are compared here.
    if (on == UPPER_taglist.end() || off == UPPER_taglist.end())
        return;
    std::vector<qsizetype>& a = on->second;
    std::vector<qsizetype>& b = off->second;
    // The position lists are sorted in place inside UPPER_taglist, so they stay sorted for later
    // use.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // Equal counts are accepted without looking at the order.
    if (a.size() == b.size())
        return;
    TTagProblem p;
    p.code = 300;
    p.problem = Format(
        QStringLiteral("%s (%d) %s (%d)"), { tag, qlonglong(a.size()), offTag, qlonglong(b.size()) });
    const size_t n = std::min(a.size(), b.size());
    // The first opening that stands before the previous closing is given as context. Example:
    // openings {0, 10}, closings {20, 30, 40}: at i = 1, 10 < 20, so the context reads "Off: 20
    // before On: 10" with the 50 mark-up characters before 10.
    for (size_t i = 1; i < n; ++i)
        if (a[i] < b[i - 1]) {
            p.context = Format(QStringLiteral("Off: %d before On: %d context: %s"),
                { qlonglong(b[i - 1]), qlonglong(a[i]), kv::PrecedingContext(markup_only, a[i], 50) });
            break;
        }
    problem_reporter(p);
}

void TTagChecker::CheckText(
    const QString& text, bool checkUppercase, const QString& switchOn, const QString& switchOff)
{
    if (checkUppercase) {
        // Every position recorded below is a position in markup_only, which also supplies the
        // context in CheckThroughTagsOf.
        markup_only = kv::MarkupWithoutText(text);
        UPPER_taglist.clear();
        // Stage 0: the upper-case tags and where they stand.
        kv::FindAndStudyStringInText(markup_only, QStringLiteral("<"), QStringLiteral(">"), 80,
            [this](const QString&, const QString& x, int, qsizetype position) {
                // Only bracketed all-upper-case tags without a percent sign are recorded, each
                // position once.
                if (x.startsWith(u'<') && x.endsWith(u'>') && kv::IsAllUppercase(x)
                    && !kv::ContainsAPercent(x)) {
                    auto& positions = UPPER_taglist[x];
                    if (std::find(positions.begin(), positions.end(), position) == positions.end())
                        positions.push_back(position);
                }
                return true;
            });
        // Stage 1: opening and closing counts.
        std::vector<QString> tags;
        // The tag names are copied once and serve both later stages.
        for (const auto& [tag, positions] : UPPER_taglist)
            tags.push_back(tag);
        for (const QString& tag : tags)
            if (!kv::IsAnOffTag(tag))
                CheckThroughTagsOf(tag, kv::SameTagButSwitchedOff(tag));
        // Stage 2: tags left open inside an element.
        for (const QString& tag : tags) {
            const QString off = kv::SameTagButSwitchedOff(tag);
            if (kv::IsAnOffTag(tag) || off.isEmpty())
                continue;
            kv::FindAndStudyStringInText(markup_only, tag, off, 80,
                [this](const QString& context, const QString& x, int percent, qsizetype) {
                    // -1 means nothing wrong; codes 100 and 200 are reported with the element's
                    // percent and context.
                    const int code = MisMatchedTags(x);
                    if (code >= 0)
                        problem_reporter(TTagProblem { code, percent, bad_tag_to_report, context });
                    return true;
                });
        }
    }
    // The whole text: spans from the start to the end string that are too long.
    kv::FindAndStudyStringInText(text, switchOn, switchOff, 80,
        [this](const QString& context, const QString& x, int percent, qsizetype) {
            // A span as long as the allowed span passes; only a longer one is reported.
            if (x.size() > max_tag_length)
                problem_reporter(TTagProblem { 100, percent, x, context });
            return true;
        });
}

QStringList TagProblemLines(const QString& fileName, const TTagProblem& p)
{
    QString line;
    switch (p.code) {
    case 100:
        line = Format(QStringLiteral("*** too long: %s ***"), { p.problem });
        break;
    case 200:
        line = Format(QStringLiteral("*** unmatched tag(s): %s (context %s) from about %d%% ***"),
            { p.problem, p.context, p.hitPercent });
        break;
    // Any code other than 100 and 200 takes the count line, whose problem names both tags with
    // their counts and whose context is the order note, which may be empty.
    default:
        line = Format(QStringLiteral("*** different counts of %s and %s ***"), { p.problem, p.context });
        break;
    }
    // Two lines: the file's shown name, then the problem line after a tab.
    return { kv::displayFileName(fileName), u'\t' + line };
}
