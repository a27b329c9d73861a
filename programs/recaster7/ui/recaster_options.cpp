/*
 * Builds Recaster7's option dialogs and the string parsing that turns their boxes into settings.
 * Each dialog derives from TTMSStylableReadIniForm: it builds its controls on a client widget and
 * then calls addButtons, which appends the OK/Help/Cancel row and sends OK to the subclass's onOk.
 * Each OK handler checks the boxes. When they are wrong it shows a message and returns, so the
 * dialog stays open. Otherwise it fills the public result fields and closes with mrOk, through
 * acceptAndSave where settings are kept. The free functions in recaster do the parsing, so the
 * handlers only read boxes and store results.
 */
#include "recaster_options.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "kv_batch_dialogs.h"
#include "kv_controls.h"
#include "kv_format.h"
#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "kv_styles.h"
#include "kvhub7.h"
#include "data_module.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace recaster {

// Traces the default "<POS=\"2\">/1": the first piece gets column 2 and becomes "<POS=\"" U+0001
// "\">", and "1" gets column 1 and becomes U+0001 alone. Only the first digit of a piece is taken,
// because of the break, and 0 never counts as a column digit. An empty string still gives one
// piece with column 0, since split always returns at least one part.
TColumnTemplate ParseColumnTemplate(const QString& tmpl)
{
    TColumnTemplate pieces;
    for (const QString& part : tmpl.split(u'/')) {
        TColumnTemplatePiece p { part, 0 };
        for (int i = 0; i < p.templ.size(); ++i) {
            const QChar ch = p.templ.at(i);
            if (ch >= u'1' && ch <= u'9') {
                // The subtraction gives the column as an int from 1 to 9. U+0001 then marks where
                // that column's text goes inside the piece.
                p.column = ch.unicode() - u'0';
                p.templ[i] = QChar(0x0001);
                break;
            }
        }
        pieces.push_back(p);
    }
    return pieces;
}

// Traces the default "id=\"*\";lemma=\"*\";start=\"*\"", which gives "id=", "lemma=" and "start=".
// The piece before each `"*"` is taken, and the ";" that separated it from the previous group is
// stripped. Text after the last `"*"` is not taken, and a string with no `"*"` gives an empty
// list.
QStringList ParseXMLRemovals(const QString& removeBox)
{
    static const QString group = QStringLiteral("\"*\"");
    QStringList removals;
    qsizetype from = 0;
    for (qsizetype at = removeBox.indexOf(group); at >= 0; at = removeBox.indexOf(group, from)) {
        QString piece = removeBox.mid(from, at - from).trimmed();
        if (piece.startsWith(u';') || piece.startsWith(u'\''))
            piece = piece.mid(1).trimmed();
        if (!piece.isEmpty())
            removals << piece;
        // The next search starts just past the group, so each `"*"` is counted once.
        from = at + group.size();
    }
    return removals;
}

// "-" gives '-', while "" or "ab" gives '_'. Surrounding spaces are not trimmed, so " -" also
// gives '_'.
QChar JoiningCharacter(const QString& box)
{
    return box.size() == 1 ? box.at(0) : QChar(u'_');
}

// " MWU " gives "<MWU>". Blank input gives an empty string rather than "<>", which
// SameTagButSwitchedOff relies on to return nothing.
QString Angle_Bracketed(const QString& tag)
{
    const QString t = tag.trimmed();
    if (t.isEmpty() || (t.startsWith(u'<') && t.endsWith(u'>')))
        return t;
    return u'<' + t + u'>';
}

// Strips the brackets, a leading "/" and everything from the first space. For example, "<w pos=x>"
// becomes "w" and then "</w>", and "</w>" also gives "</w>". Input shorter than three characters
// after bracketing, which means empty or "<>", returns an empty string, so no closing tag is made
// for a missing opening tag.
QString SameTagButSwitchedOff(const QString& tag)
{
    QString name = Angle_Bracketed(tag);
    if (name.size() < 3)
        return {};
    name = name.mid(1, name.size() - 2);
    if (name.startsWith(u'/'))
        name = name.mid(1);
    const qsizetype space = name.indexOf(u' ');
    if (space > 0)
        name = name.left(space);
    return QStringLiteral("</") + name + u'>';
}

} // namespace recaster

using namespace recaster;

namespace {

// Returns the widget it was given, so creating, naming and storing a control fit one expression.
template <class T> T* named(T* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

// Does nothing while DataModuleKelvane is null.
void openHelp(int context)
{
    if (DataModuleKelvane)
        DataModuleKelvane->HandleAHelpFileChoice(context);
}

} // namespace

// ---------------------------------------------------------------- Base

TTMSStylableReadIniForm::TTMSStylableReadIniForm(const QString& formName, QWidget* parent)
    : TTMSStylableForm(parent)
{
    setObjectName(formName);
    // Subclasses that keep no settings switch this off again in their own constructor.
    setKeepsControlValues(true);
}

// Uses the form's object name from the constructor. For example, a read/write folder "rw" and the
// form "FormColumnTagged" give "rw/FormColumnTagged.ini". With no read/write folder the name is
// empty.
QString TTMSStylableReadIniForm::TheIniName() const
{
    const QString folder = GetUserReadWriteFolder();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(objectName() + QStringLiteral(".ini"));
}

// Must be called after the dialog's own controls are on `client`, because the button row is
// appended to the end of client's layout. The row is added only when that layout is a QBoxLayout,
// which holds for every dialog here, since each passes a QVBoxLayout client. `client` also becomes
// the central widget, so each constructor calls this once.
TAdvGlowButton* TTMSStylableReadIniForm::addButtons(QWidget* client, const QString& okName, int helpContext)
{
    auto* row = new QHBoxLayout;
    auto* ok = named(new TAdvGlowButton(_KVOK, client), okName);
    ok->setImageNumber(140);
    // As the default button, OK answers Enter, so Enter runs the same checks as a click.
    ok->setDefault(true);
    // Goes through the virtual onOk, so each subclass's checks run and the base never closes the
    // dialog by itself on OK.
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    row->addStretch();
    row->addWidget(ok);
    // A context of 0 gives no Help button and no help context. Non-zero values both register the
    // context and open that help topic on click.
    if (helpContext) {
        kv::setHelpContext(this, helpContext);
        auto* help = named(new TAdvGlowButton(QStringLiteral("Help"), client), QStringLiteral("ButtonHelp"));
        help->setImageNumber(144);
        connect(help, &QPushButton::clicked, this, [helpContext] { openHelp(helpContext); });
        row->addWidget(help);
    }
    auto* cancel
        = named(new TAdvGlowButton(QStringLiteral("Cancel"), client), QStringLiteral("ButtonCancel"));
    // Cancel closes with mrCancel without running any checks, so the result fields keep whatever
    // they held before.
    bindModalResult(cancel, mrCancel);
    setCancelButton(cancel);
    row->addWidget(cancel);
    if (auto* box = qobject_cast<QBoxLayout*>(client->layout()))
        box->addLayout(row);
    setCentralWidget(client);
    return ok;
}

void TTMSStylableReadIniForm::acceptAndSave()
{
    // The settings file is written before the result is set.
    SaveIni();
    setModalResult(mrOk);
}

// ---------------------------------------------------------------- Column template

TFormColumnTagged::TFormColumnTagged(QWidget* parent)
    : TTMSStylableReadIniForm(QStringLiteral("FormColumnTagged"), parent)
{
    setWindowTitle(QStringLiteral("Column Tagged template"));
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->addWidget(new QLabel(
        QStringLiteral("template (a digit 1-9 stands for that column; pieces split at \"/\")"), client));
    EditTemplate
        = named(new QLineEdit(QStringLiteral("<POS=\"2\">/1"), client), QStringLiteral("EditTemplate"));
    layout->addWidget(EditTemplate);
    layout->addWidget(new QLabel(QStringLiteral("examples: 1/<3>/<2>    <POS=\"2\">/1"), client));
    // The help context 4853 is both registered with the dialog and opened by its Help button.
    ButtonOK = addButtons(client, QStringLiteral("ButtonOK"), 4853);
}

void TFormColumnTagged::ButtonOKClick()
{
    // Templates is replaced even when the check below refuses, so after a refusal it holds the
    // pieces that were rejected.
    Templates = ParseColumnTemplate(EditTemplate->text());
    const bool any
        = std::any_of(Templates.begin(), Templates.end(), [](const auto& p) { return p.column > 0; });
    // A template with no digit 1-9 in any piece, such as "<POS>", would take no column, so the
    // dialog stays open with a warning.
    if (!any) {
        kv::showMessage(_KVWarning, _KVNoValidColumns + QStringLiteral(": ") + EditTemplate->text(),
            kv::DialogKind::Warning);
        return;
    }
    acceptAndSave();
}

// ---------------------------------------------------------------- Numbering

TFormInsertNumbering::TFormInsertNumbering(QWidget* parent)
    : TTMSStylableReadIniForm(QStringLiteral("FormInsertNumbering"), parent)
{
    setWindowTitle(QStringLiteral("Insert Numbering"));
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    auto* form = new QFormLayout;
    ComboBoxLocation = named(new QComboBox(client), QStringLiteral("ComboBoxLocation"));
    ComboBoxLocation->addItems({ QStringLiteral("at the start"), QStringLiteral("at the end") });
    form->addRow(QStringLiteral("paragraph location"), ComboBoxLocation);
    EditRequired = named(new QLineEdit(client), QStringLiteral("EditRequired"));
    form->addRow(QStringLiteral("only if containing (or leave blank)"), EditRequired);
    EditTemplate
        = named(new QLineEdit(QStringLiteral("<para \"#\">"), client), QStringLiteral("EditTemplate"));
    form->addRow(QStringLiteral("insertion template (# = the number)"), EditTemplate);
    SpinEditMinCharacters
        = named(new TElSpinEdit(0, 100000, 50, client), QStringLiteral("SpinEditMinCharacters"));
    form->addRow(QStringLiteral("only if paragraph has at least (characters)"), SpinEditMinCharacters);
    layout->addLayout(form);
    ElPopupButtonOK = addButtons(client, QStringLiteral("ElPopupButtonOK"), 0);
}

void TFormInsertNumbering::ElPopupButtonOKClick()
{
    // The template must contain "#", where the number goes. Without it the dialog stays open.
    if (!EditTemplate->text().contains(u'#')) {
        FormNotFilled(_KVTemplateNeedsHash);
        return;
    }
    // Index 0 is "at the start". An index of -1, meaning no selection, is also treated as the
    // start.
    specifications.at_para_start = ComboBoxLocation->currentIndex() <= 0;
    // The required text is trimmed, so a box of only spaces counts as blank and no containing text
    // is required.
    specifications.required_text = EditRequired->text().trimmed();
    specifications.template_ = EditTemplate->text();
    specifications.min_characters = SpinEditMinCharacters->value();
    acceptAndSave();
}

// ---------------------------------------------------------------- Multi-word units

TFormMWUHandling::TFormMWUHandling(QWidget* parent)
    : TTMSStylableReadIniForm(QStringLiteral("FormMWUHandling"), parent)
{
    setWindowTitle(QStringLiteral("Multi-word units"));
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    ElFileNameEditMWU = named(new TElFileNameEdit(client), QStringLiteral("ElFileNameEditMWU"));
    ElFileNameEditMWU->setLabelText(QStringLiteral("Multi-word file"));
    ElFileNameEditMWU->setFilter(QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*|"));
    layout->addWidget(ElFileNameEditMWU);
    AdvGlowButtonEdit
        = named(new TAdvGlowButton(QStringLiteral("Edit"), client), QStringLiteral("AdvGlowButtonEdit"));
    AdvGlowButtonEdit->setImageNumber(23);
    layout->addWidget(AdvGlowButtonEdit);
    CheckBoxCaseSensitive = named(
        new QCheckBox(QStringLiteral("case sensitive"), client), QStringLiteral("CheckBoxCaseSensitive"));
    CheckBoxCaseSensitive->setChecked(true);
    layout->addWidget(CheckBoxCaseSensitive);
    auto* row1 = new QHBoxLayout;
    CheckBoxReplaceSpace = named(new QCheckBox(Format(_KVInsertX, { QStringLiteral("_") }), client),
        QStringLiteral("CheckBoxReplaceSpace"));
    EditJoiningCharacter
        = named(new QLineEdit(QStringLiteral("_"), client), QStringLiteral("EditJoiningCharacter"));
    row1->addWidget(new QLabel(QStringLiteral("replace space with"), client));
    row1->addWidget(EditJoiningCharacter);
    row1->addWidget(CheckBoxReplaceSpace);
    layout->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    CheckBoxInsertMarkup = named(
        new QCheckBox(QStringLiteral("insert mark-up"), client), QStringLiteral("CheckBoxInsertMarkup"));
    EditTag = named(new QLineEdit(client), QStringLiteral("EditTag"));
    row2->addWidget(CheckBoxInsertMarkup);
    row2->addWidget(EditTag);
    layout->addLayout(row2);
    ElPopupButtonOK = addButtons(client, QStringLiteral("ElPopupButtonOK"), 6300);
    connect(AdvGlowButtonEdit, &QPushButton::clicked, this, &TFormMWUHandling::AdvGlowButtonEditClick);
    // textEdited fires only for the user's typing, not for setText. So typing in either box ticks
    // its check box, while FormShow filling the tag does not.
    connect(EditJoiningCharacter, &QLineEdit::textEdited, this, [this] { AChange(EditJoiningCharacter); });
    connect(EditTag, &QLineEdit::textEdited, this, [this] { AChange(EditTag); });
}

void TFormMWUHandling::FormShow()
{
    // The base's show handling runs first. After it, a stored cluster tag, when there is one,
    // replaces what the tag box holds.
    TTMSStylableReadIniForm::FormShow();
    const QString tag = GetWordListClusterTag();
    if (!tag.isEmpty())
        EditTag->setText(tag);
}

// Keeps the joining character and tag in `specifications` up to date while the user types, and
// relabels the replace check box with the current joining character. The sender tells which check
// box to tick: a joining-character edit ticks replace-space, and a tag edit ticks insert-markup.
void TFormMWUHandling::AChange(QObject* sender)
{
    specifications.underscore_character = JoiningCharacter(EditJoiningCharacter->text());
    specifications.tag_on = EditTag->text();
    CheckBoxReplaceSpace->setText(Format(_KVInsertX, { QString(specifications.underscore_character) }));
    if (sender == EditJoiningCharacter)
        CheckBoxReplaceSpace->setChecked(true);
    else if (sender == EditTag)
        CheckBoxInsertMarkup->setChecked(true);
}

void TFormMWUHandling::AdvGlowButtonEditClick()
{
    // Only an existing file is opened for editing. An empty or wrong path does nothing.
    if (QFileInfo(ElFileNameEditMWU->text()).isFile())
        TryToEdit(ElFileNameEditMWU->text(), GetUserReadWriteFolder());
}

void TFormMWUHandling::ElPopupButtonOKClick()
{
    // A blank file name keeps the dialog open. Whether the file exists is not checked here.
    if (ElFileNameEditMWU->text().trimmed().isEmpty()) {
        FormNotFilled(_KVMultiWordFileNeeded);
        return;
    }
    specifications.case_sensitive = CheckBoxCaseSensitive->isChecked();
    specifications.filename = ElFileNameEditMWU->text().trimmed();
    specifications.underscore_character = JoiningCharacter(EditJoiningCharacter->text());
    // The tag is bracketed before it is stored, and the closing tag is built from it. For example,
    // "MWU" gives "<MWU>" and "</MWU>", while a blank box gives two empty strings.
    specifications.tag_on = Angle_Bracketed(EditTag->text());
    specifications.tag_off = SameTagButSwitchedOff(specifications.tag_on);
    // A blank tag leaves the stored cluster tag as it was, so the next FormShow still shows the
    // last non-empty tag.
    if (!specifications.tag_on.isEmpty())
        SetWordListClusterTag(specifications.tag_on);
    specifications.insert_char = CheckBoxReplaceSpace->isChecked();
    specifications.add_tags = CheckBoxInsertMarkup->isChecked();
    acceptAndSave();
}

// ---------------------------------------------------------------- Replacement

TFormReplaceCharsOrWords::TFormReplaceCharsOrWords(QWidget* parent)
    : TTMSStylableReadIniForm(QStringLiteral("FormReplaceCharsOrWords"), parent)
{
    // This dialog keeps no settings file: TheIniName is also empty, and OK sets the result
    // directly instead of through acceptAndSave.
    setKeepsControlValues(false);
    setWindowTitle(QStringLiteral("Remove or replace words or characters"));
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    GroupCharacters
        = named(new QGroupBox(QStringLiteral("Characters"), client), QStringLiteral("GroupCharacters"));
    GroupCharacters->setCheckable(true);
    GroupCharacters->setChecked(false);
    auto* cl = new QFormLayout(GroupCharacters);
    EditCharactersToReplace
        = named(new QLineEdit(GroupCharacters), QStringLiteral("EditCharactersToReplace"));
    cl->addRow(QStringLiteral("characters to replace"), EditCharactersToReplace);
    EditWithThisCharacter = named(new QLineEdit(GroupCharacters), QStringLiteral("EditWithThisCharacter"));
    cl->addRow(QStringLiteral("with this character (blank: delete them)"), EditWithThisCharacter);
    layout->addWidget(GroupCharacters);
    GroupWords = named(new QGroupBox(QStringLiteral("Words"), client), QStringLiteral("GroupWords"));
    GroupWords->setCheckable(true);
    GroupWords->setChecked(false);
    auto* wl = new QVBoxLayout(GroupWords);
    ElFileNameEditMatchList
        = named(new TElFileNameEdit(GroupWords), QStringLiteral("ElFileNameEditMatchList"));
    ElFileNameEditMatchList->setLabelText(QStringLiteral("match list file"));
    ElFileNameEditMatchList->setFilter(QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*|"));
    wl->addWidget(ElFileNameEditMatchList);
    layout->addWidget(GroupWords);
    ButtonOK = addButtons(client, QStringLiteral("ButtonOK"), 0);
}

void TFormReplaceCharsOrWords::ButtonOKClick()
{
    // Every result is reset first, so a second OK never carries over the choices of an earlier
    // one. U+FFFF in replace_char means no replacement character was given.
    replacing_characters = replacing_words = false;
    characters_to_replace.clear();
    replace_char = QChar(0xFFFF);
    match_list_fname.clear();
    // The two groups are checked independently. When both are ticked, only characters are replaced
    // and the match list is ignored. When neither is ticked, the dialog stays open.
    if (GroupCharacters->isChecked()) {
        const QString with = EditWithThisCharacter->text().trimmed();
        // The trimmed text is written back, so the box shows exactly what was taken.
        EditWithThisCharacter->setText(with);
        // Only the first character is used: " xy " gives 'x'. A blank box keeps U+FFFF, which the
        // box's label describes as deleting the characters.
        if (!with.isEmpty())
            replace_char = with.at(0);
        characters_to_replace = EditCharactersToReplace->text();
        replacing_characters = true;
        setModalResult(mrOk);
    } else if (GroupWords->isChecked()) {
        const QString file = ElFileNameEditMatchList->text().trimmed();
        // A match list that is not an existing file shows an error and keeps the dialog open.
        if (!QFileInfo(file).isFile()) {
            kv::showError(Format(_KVFailedToReadX, { file }));
            return;
        }
        match_list_fname = file;
        replacing_words = true;
        setModalResult(mrOk);
    } else {
        FormNotFilled(_KVNoBoxChecked);
    }
}

// ---------------------------------------------------------------- XML simplification

TFormSimplifyXML::TFormSimplifyXML(QWidget* parent)
    : TTMSStylableReadIniForm(QStringLiteral("FormSimplifyXML"), parent)
{
    setWindowTitle(QStringLiteral("Simplify XML"));
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    auto* form = new QFormLayout;
    EditStart = named(new QLineEdit(QStringLiteral("<WRD"), client), QStringLiteral("EditStart"));
    form->addRow(QStringLiteral("element start"), EditStart);
    EditEnd = named(new QLineEdit(QStringLiteral("</WRD>"), client), QStringLiteral("EditEnd"));
    form->addRow(QStringLiteral("element end"), EditEnd);
    EditRemove = named(new QLineEdit(QStringLiteral("id=\"*\";lemma=\"*\";start=\"*\""), client),
        QStringLiteral("EditRemove"));
    form->addRow(QStringLiteral("remove"), EditRemove);
    layout->addLayout(form);
    layout->addWidget(new QLabel(
        QStringLiteral(
            "example: start <SONG, end </SONG>, remove singer=\"*\";duration=\"*\"\n"
            "turns <SONG singer=\"Ann\" duration=\"3:10\" year=\"1990\"> into <SONG year=\"1990\">"),
        client));
    ButtonOK = addButtons(client, QStringLiteral("ButtonOK"), 4857);
}

// No box is checked here. Run setup later refuses an empty start, end or removal list.
void TFormSimplifyXML::ButtonOKClick()
{
    XML_Simplifications.Removals.clear();
    QString start = EditStart->text();
    // A start typed without its bracket is completed, so "WRD" becomes "<WRD". The end is taken
    // exactly as typed.
    if (!start.startsWith(u'<'))
        start.prepend(u'<');
    XML_Simplifications.XML_start = start;
    XML_Simplifications.XML_End = EditEnd->text();
    XML_Simplifications.Removals = ParseXMLRemovals(EditRemove->text());
    acceptAndSave();
}
