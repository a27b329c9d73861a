// A search word and a text, both from outside, through the search syntax and
// both kinds of search: no input may read outside the text or hang. The first
// byte chooses the flags, the span and the kind of search; up to the first NUL
// unit comes the search word (UTF-16), the rest is the text.
#include "kv_fuzz_support.h"
#include "search_engine.h"

#include <QByteArray>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    std::vector<char16_t> units((size - 1) / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    size_t cut = 0;
    while (cut < units.size() && units[cut] != 0)
        ++cut;
    const QString typed = QString::fromUtf16(units.data(), qsizetype(cut));
    // the text gets no terminator: the engine must stop at its length
    std::vector<char16_t> text(units.begin() + qsizetype(std::min(cut + 1, units.size())), units.end());

    kv::TWLSearchAndDo words(1033);
    kv::TSearchAndDoEngine rules(true, true, 1033);
    kv::TSearchAndDoEngine& engine = (control & 0x80) ? static_cast<kv::TSearchAndDoEngine&>(words) : rules;
    engine.settings.span = 1 + (control & 0x30);
    kv::TSearchWordItems items(1033, (control & 0x40) != 0);
    items.AddedSearchWords(typed, uint8_t(control & 0x05));
    qsizetype last = -1;
    engine.PrepareFirst(text.data(), qsizetype(text.size()), [&](const kv::TSearchFoundRec& h) {
        // hits lie inside the text, left to right, never overlapping
        if (h.position < last || h.length <= 0 || h.position + h.length > qsizetype(text.size()))
            __builtin_trap();
        last = h.position + h.length;
        return true;
    });
    for (int i = 0; i < items.Count(); ++i) {
        last = -1;
        engine.SearchAndDo(items[i], i);
    }
    (void)kv::FlagsFromSW(typed);
    (void)kv::KVFormattedReadableStringToWorkString(typed);
    (void)kv::EndOfSentence(1, typed);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    const auto seed = [&](const char* name, uint8_t control, const char16_t* sw, const char16_t* text) {
        QByteArray bytes(1, char(control));
        const QString all = QString::fromUtf16(sw) + QChar(0) + QString::fromUtf16(text);
        for (QChar c : all) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        kv::fuzz::writeSeed(dir, name, bytes);
    };
    seed("word.bin", 0x81, u"walk*/colo*r", u"walks colour <b>color</b> sidewalk");
    seed("rule.bin", 0x00, u"<*>", u"a<b>c</b>d<");
    seed("gap.bin", 0x81, u"rock ~2~ roll", u"rock and roll, rock a b c roll");
    seed("number.bin", 0x05, u"# cats?", u"3 cats, 1,000.5 cats!");
    seed("escapes.bin", 0x40, u"a{CHR(42)}b/c#", u"a*b c12");
}
