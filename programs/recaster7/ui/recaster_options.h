#pragma once
// Recaster7's five option dialogs: column template, paragraph numbering, multi-word units,
// character or word replacement, and XML simplification. Each is modal; its OK button checks
// the choices, keeps the dialog open with a message when they are wrong, and otherwise closes
// with OK and leaves its result in its public fields. Four of them keep their control values
// between runs in a settings file of their own: the user's read/write folder + the form's
// name + ".ini" (e.g. FormColumnTagged.ini); the replacement dialog keeps none.
//
// The parsing behind the dialogs is in free functions so it can be used and tested alone.
#include "kv_stylable_form.h"
#include "recaster_setup.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class TAdvGlowButton;
class TElFileNameEdit;
class TElSpinEdit;

namespace recaster {

// A column template split at "/": in each piece the first digit 1-9 gives the column and is
// replaced by U+0001; a piece without one keeps column 0.
TColumnTemplate ParseColumnTemplate(const QString& tmpl);
// The attributes to remove: each piece before a `"*"` group, trimmed, without a leading ";"
// or apostrophe; empty pieces are dropped.
QStringList ParseXMLRemovals(const QString& removeBox);
// The joining character: the box's character when it holds exactly one, else "_".
QChar JoiningCharacter(const QString& box);
// "MWU" -> "<MWU>"; a tag already in angle brackets stays.
QString Angle_Bracketed(const QString& tag);
// "<MWU>" -> "</MWU>"; "<w pos=x>" -> "</w>".
QString SameTagButSwitchedOff(const QString& tag);

} // namespace recaster

// A styled dialog whose control values live in "<form name>.ini" in the user's folder.
class TTMSStylableReadIniForm : public TTMSStylableForm {
    Q_OBJECT
public:
    explicit TTMSStylableReadIniForm(const QString& formName, QWidget* parent = nullptr);
    QString TheIniName() const override;

protected:
    // OK, Help (when `helpContext` is not 0) and Cancel under the dialog's own controls;
    // OK runs `onOk`, which closes the dialog by setting the OK result.
    TAdvGlowButton* addButtons(QWidget* client, const QString& okName, int helpContext);
    // Closes with OK and writes the settings file.
    void acceptAndSave();
    virtual void onOk() = 0;
};

class TFormColumnTagged : public TTMSStylableReadIniForm {
    Q_OBJECT
public:
    explicit TFormColumnTagged(QWidget* parent = nullptr);
    QLineEdit* EditTemplate = nullptr;
    TAdvGlowButton* ButtonOK = nullptr;
    recaster::TColumnTemplate Templates;
    void ButtonOKClick();

protected:
    void onOk() override { ButtonOKClick(); }
};

class TFormInsertNumbering : public TTMSStylableReadIniForm {
    Q_OBJECT
public:
    explicit TFormInsertNumbering(QWidget* parent = nullptr);
    QComboBox* ComboBoxLocation = nullptr; // "paragraph location"
    QLineEdit* EditRequired = nullptr; // "only if containing (or leave blank)"
    QLineEdit* EditTemplate = nullptr; // "insertion template (# = the number)"
    TElSpinEdit* SpinEditMinCharacters = nullptr;
    TAdvGlowButton* ElPopupButtonOK = nullptr;
    recaster::TNumberInsertRec specifications;
    void ElPopupButtonOKClick();

protected:
    void onOk() override { ElPopupButtonOKClick(); }
};

class TFormMWUHandling : public TTMSStylableReadIniForm {
    Q_OBJECT
public:
    explicit TFormMWUHandling(QWidget* parent = nullptr);
    QCheckBox* CheckBoxCaseSensitive = nullptr;
    TElFileNameEdit* ElFileNameEditMWU = nullptr; // "Multi-word file"
    QLineEdit* EditJoiningCharacter = nullptr;
    QLineEdit* EditTag = nullptr;
    QCheckBox* CheckBoxReplaceSpace = nullptr; // "replace space with"
    QCheckBox* CheckBoxInsertMarkup = nullptr; // "insert mark-up"
    TAdvGlowButton* AdvGlowButtonEdit = nullptr;
    TAdvGlowButton* ElPopupButtonOK = nullptr;
    recaster::TMWUHandlingRec specifications;
    void ElPopupButtonOKClick();
    void AdvGlowButtonEditClick();
    void AChange(QObject* sender);

protected:
    void FormShow() override;
    void onOk() override { ElPopupButtonOKClick(); }
};

class TFormReplaceCharsOrWords : public TTMSStylableReadIniForm {
    Q_OBJECT
public:
    explicit TFormReplaceCharsOrWords(QWidget* parent = nullptr);
    QString TheIniName() const override { return {}; } // keeps no settings file
    QGroupBox* GroupCharacters = nullptr;
    QLineEdit* EditCharactersToReplace = nullptr;
    QLineEdit* EditWithThisCharacter = nullptr;
    QGroupBox* GroupWords = nullptr;
    TElFileNameEdit* ElFileNameEditMatchList = nullptr;
    TAdvGlowButton* ButtonOK = nullptr;
    bool replacing_characters = false;
    bool replacing_words = false;
    QString characters_to_replace;
    QChar replace_char = QChar(0xFFFF);
    QString match_list_fname;
    void ButtonOKClick();

protected:
    void onOk() override { ButtonOKClick(); }
};

class TFormSimplifyXML : public TTMSStylableReadIniForm {
    Q_OBJECT
public:
    explicit TFormSimplifyXML(QWidget* parent = nullptr);
    QLineEdit* EditStart = nullptr;
    QLineEdit* EditEnd = nullptr;
    QLineEdit* EditRemove = nullptr;
    TAdvGlowButton* ButtonOK = nullptr;
    recaster::TXML_SimplicationRec XML_Simplifications;
    void ButtonOKClick();

protected:
    void onOk() override { ButtonOKClick(); }
};
