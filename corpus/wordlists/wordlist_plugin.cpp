/*
 * Lets a user-chosen shared library rewrite or drop words. The constructor looks up the library's
 * function once. Change calls it, growing the buffer once if the answer is too long, and
 * FromUserSettings builds a plug-in only when the hub settings ask for one.
 */
#include "wordlist_plugin.h"

#include "kvhub7.h"


#include <vector>

TWordPlugin::TWordPlugin(const QString& path, uint32_t lcid)
    : library_(path, "WordlistChangeWord", QStringLiteral("The word plug-in"))
    , fn_(reinterpret_cast<TWordlistChangeWordFn>(library_.Function()))
    , lcid_(lcid)
{
}

TWordPlugin::~TWordPlugin() = default;

std::optional<QString> TWordPlugin::Change(const QString& word) const
{
    if (!fn_)
        return word;
    // The first buffer is twice the word plus 16 units, and never under 64: a 10-unit word gets 64
    // units. An answer of 100 units then comes back as n = 100 and is asked for again with a
    // 100-unit buffer.
    std::vector<char16_t> out(size_t(std::max<qsizetype>(64, word.size() * 2 + 16)));
    const auto* w = reinterpret_cast<const char16_t*>(word.utf16());
    int32_t n = fn_(w, int32_t(word.size()), lcid_, -1, out.data(), int32_t(out.size()));
    if (n > int32_t(out.size()) && n <= (1 << 20)) {
        out.resize(size_t(n));
        n = fn_(w, int32_t(word.size()), lcid_, -1, out.data(), int32_t(out.size()));
    }
    // Any negative answer drops the word, and so does one still too long after the second call or
    // over 1<<20 units.
    if (n < 0 || n > int32_t(out.size()))
        return std::nullopt;
    return QString::fromUtf16(out.data(), n);
}

TWordChanger TWordPlugin::Changer() const
{
    return [this](const QString& word) { return Change(word); };
}

std::unique_ptr<TWordPlugin> TWordPlugin::FromUserSettings(uint32_t lcid)
{
    if (!GetUseUserFilter(0))
        return nullptr;
    return std::make_unique<TWordPlugin>(GetUserDLLFileName(), lcid);
}
