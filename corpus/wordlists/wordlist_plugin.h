#pragma once
// The user's word plug-in: a shared library named in the user's own settings
// (hub: GetUseUserFilter(0), GetUserDLLFileName()) whose export
// "WordlistChangeWord" may change or drop each distinct word of a word list.
// Its C interface (docs/formats.md, "Word-list plug-in"):
//
//   extern "C" int32_t WordlistChangeWord(const char16_t* word, int32_t length,
//       uint32_t lcid, int32_t width, char16_t* out, int32_t out_capacity);
//
// word is UTF-16 (length units, not terminated); width is -1 (UTF-16, the only
// width this suite passes). The answer is -1 to drop the word, else the length
// of the word to use, written to out when it fits in out_capacity units; a
// longer answer is asked for again with a buffer of that size. The caller owns
// both buffers; the plug-in keeps no pointer after returning.
//
// The library is loaded only by an absolute path to an existing file and only
// from the user's settings; it runs with the user's rights.
#include "kv_user_library.h"
#include "wordlist_make_settings.h"

#include <QString>

#include <cstdint>
#include <memory>

extern "C" {
using TWordlistChangeWordFn = int32_t (*)(
    const char16_t* word, int32_t length, uint32_t lcid, int32_t width, char16_t* out, int32_t out_capacity);
}

class TWordPlugin {
public:
    // Loads the library at path; Loaded() false with Error() saying why.
    TWordPlugin(const QString& path, uint32_t lcid);
    ~TWordPlugin();
    TWordPlugin(const TWordPlugin&) = delete;
    TWordPlugin& operator=(const TWordPlugin&) = delete;

    bool Loaded() const { return fn_ != nullptr; }
    const QString& Error() const { return library_.Error(); }
    // The word to use instead of word, or nothing to drop it.
    std::optional<QString> Change(const QString& word) const;
    // A changer that calls this plug-in (which must outlive it).
    TWordChanger Changer() const;

    // The plug-in the user's settings name, when they ask for one: null when
    // none is asked for; one that is not Loaded() when it cannot be loaded.
    static std::unique_ptr<TWordPlugin> FromUserSettings(uint32_t lcid);

private:
    kv::TUserLibrary library_;
    TWordlistChangeWordFn fn_ = nullptr;
    uint32_t lcid_;
};
