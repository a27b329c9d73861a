// Text and language settings kept in the hub: the text settings record, the
// language details and the code page and locale taken from them, favourite
// languages and keyboard choices.
#include "kvhub7.h"

#include "hub_shared_state.h"

using namespace kv::hub;

// ---- Text and language --------------------------------------------------------------------

void GetTextSettings(TTextsett_rec32& settings, int listByte, int reserved)
{
    // listByte and reserved are accepted but ignored; the whole stored text record is copied out.
    Q_UNUSED(listByte);
    Q_UNUSED(reserved);
    getRecord(settings, &Settings::text);
}

// Reads the code page from the language details inside the text record; a stored 0 means unset and
// gives 1252.
int kv::hubAnsiCodePage()
{
    Locked l;
    const uint16_t page = l.settings().text.lang.windowsCodePage;
    return page != 0 ? page : 1252;
}

// Same fallback rule for the locale id: a stored 0 gives 1033.
int32_t kv::hubLcid()
{
    Locked l;
    const int32_t lcid = l.settings().text.lang.lcid;
    return lcid != 0 ? lcid : 1033;
}

void SetTextSettings(const TTextsett_rec32& settings)
{
    setRecord(settings, &Settings::text);
}

// Replaces only the lang part of the text record, so hubAnsiCodePage and hubLcid see the new
// values at once while the other text settings stay as they were.
void SetLangDetails(const Tfixed_lang_details32& details)
{
    Locked l;
    std::memcpy(static_cast<void*>(&l.settings().text.lang), &details, sizeof details);
    l.changed();
}

// The names are one tab-joined string kept in a short field; a value that setFixedString refuses
// leaves the old names.
bool SetNamesOfFavouriteLanguages(const QString& namesJoinedByTab)
{
    return setString(&Settings::favouriteLanguages, namesJoinedByTab);
}
QString GetNamesOfFavouriteLanguages()
{
    return getString(&Settings::favouriteLanguages);
}
int32_t GetConvertTextFileOptions()
{
    return getValue(&Settings::convertOptions);
}
void SetConvertTextFileOptions(int32_t options)
{
    setValue(&Settings::convertOptions, options);
}
bool GetDeadKeyListCustomised()
{
    return getFlag(&Settings::deadKeys);
}
void SetDeadKeyListCustomised(bool value)
{
    setFlag(&Settings::deadKeys, value);
}
int32_t GetKeyboardChoice()
{
    return getValue(&Settings::keyboard);
}
void SetKeyboardChoice(int32_t layout)
{
    setValue(&Settings::keyboard, layout);
}
uint8_t GetOpenAndSaveDialogOption()
{
    return getValue(&Settings::openSaveOption);
}
void SetOpenAndSaveDialogOption(uint8_t option)
{
    setValue(&Settings::openSaveOption, option);
}
