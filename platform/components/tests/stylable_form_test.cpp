/*
 * Tests the stylable form base class: its settings file, geometry, styles, help contexts, messages
 * from a calling program and modal results. IniForm gives a form a settings path and a set of
 * controls. Some controls have object names and one does not. Each form writes to the section
 * named after its object name, and its control values go to a matching ".Controls" section. The
 * fixture gives every test a fresh, not-yet-existing folder, so saving must create it and no test
 * reads another's file. The style tests change the process-wide style state, so each one puts the
 * style source and Global_TMSStyle back afterwards.
 */
#include "kv_controls.h"
#include "kv_folders.h"
#include "kv_messages.h"
#include "kv_path_edits.h"
#include "kv_stylable_form.h"
#include "kv_styles.h"
#include "kv_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A form whose settings file lies in a folder of its own below KELVANE_HOME.
class IniForm : public TTMSStylableForm {
public:
    // Five controls get object names, and these names are the keys of their values in the
    // ".Controls" section. The sixth control is left unnamed, and the round-trip test expects its
    // text not to come back.
    IniForm(const QString& ini, const QString& name)
        : ini_(ini)
    {
        setObjectName(name);
        auto* client = new QWidget;
        auto* layout = new QVBoxLayout(client);
        edit = new QLineEdit(client);
        edit->setObjectName("EditSuffixes");
        // The tests show the range is 1 to 50 with a starting value of 5: a fresh form reads 5,
        // and a stored 99999999 loads as 50.
        spin = new TElSpinEdit(1, 50, 5, client);
        spin->setObjectName("SpinEditMinLength");
        // There are three items, so the valid indexes are 0 to 2. A stored index of 99 is out of
        // range and must leave the current index alone.
        combo = new TAdvComboBox({ "comma", "space", "tab" }, client);
        combo->setObjectName("AdvComboBoxSeparator");
        check = new QCheckBox("number each &line", client);
        check->setObjectName("CheckBoxNumberOutput");
        file = new TElFileNameEdit(client);
        file->setObjectName("ElFilenameEditOutput");
        unnamed = new QLineEdit(client);
        // The casts give the initializer list a single element type, QWidget*.
        for (QWidget* w : { (QWidget*)edit, (QWidget*)spin, (QWidget*)combo, (QWidget*)check, (QWidget*)file,
                 (QWidget*)unnamed })
            layout->addWidget(w);
        setCentralWidget(client);
    }
    // Returning the fixture's path is what turns saving on. The base form's name is empty and
    // keeps nothing (see WithoutASettingsFileNothingIsKept).
    QString TheIniName() const override { return ini_; }

    QLineEdit* edit;
    TElSpinEdit* spin;
    TAdvComboBox* combo;
    QCheckBox* check;
    TElFileNameEdit* file;
    QLineEdit* unnamed;

private:
    QString ini_;
};

class StylableFormSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is static, so it grows across every test in the process. The first SetUp
        // uses folder forms-1, the second forms-2, and so on.
        static int n = 0;
        // A sub-folder that does not exist yet: saving must create it.
        ini = kv::suiteFolder(QString("forms-%1").arg(++n)) + "/not-yet/twinspot7.ini";
    }
    QString ini;
};

TEST_F(StylableFormSettings, GeometryOwnValuesAndControlValuesRoundTrip)
{
    // The suite folder must lie below KELVANE_HOME. Both sides are compared with forward slashes.
    ASSERT_TRUE(ini.startsWith(QDir::fromNativeSeparators(qEnvironmentVariable("KELVANE_HOME"))));
    {
        IniForm form(ini, "FormTwinspot");
        form.setGeometry(100, 120, 400, 300);
        form.edit->setText("ing;ed");
        form.spin->setValue(7);
        form.combo->setItemIndex(2);
        form.check->setChecked(true);
        form.file->setFileName("/data/typos.txt");
        form.unnamed->setText("not kept");
        // setIniValue stores a free key in the form's own section. The reload reads it back before
        // LoadIni, so iniValue reads the file without a load.
        ASSERT_TRUE(form.setIniValue("LastRun", "2024-05-01"));
        ASSERT_TRUE(form.SaveIni());
    }
    ASSERT_TRUE(QFile::exists(ini));

    IniForm again(ini, "FormTwinspot");
    EXPECT_EQ(again.iniValue("LastRun").toString(), "2024-05-01");
    // A key that is absent returns the default passed in.
    EXPECT_EQ(again.iniValue("Missing", 42).toInt(), 42);
    ASSERT_TRUE(again.LoadIni());
    EXPECT_EQ(again.geometry(), QRect(100, 120, 400, 300));
    EXPECT_EQ(again.edit->text(), "ing;ed");
    EXPECT_EQ(again.spin->value(), 7);
    EXPECT_EQ(again.combo->ItemIndex(), 2);
    EXPECT_TRUE(again.check->isChecked());
    EXPECT_EQ(again.file->FileName(), "/data/typos.txt");
    // The unnamed control has no key, so it keeps its empty text.
    EXPECT_EQ(again.unnamed->text(), "");

    // Another form in the same file keeps its own section.
    IniForm other(ini, "FormChooseColsAndRows");
    EXPECT_FALSE(other.iniValue("LastRun").isValid());
    other.LoadIni();
    EXPECT_EQ(other.edit->text(), "");
    EXPECT_EQ(other.spin->value(), 5);
}

// close() saves the geometry, and the first show() restores it. Control values come back only
// after setKeepsControlValues(true) has been set before showing.
TEST_F(StylableFormSettings, ClosingSavesGeometryAndTheFirstShowingRestoresIt)
{
    {
        IniForm form(ini, "FormBoxwright");
        form.show();
        form.setGeometry(60, 70, 320, 240);
        form.spin->setValue(9);
        form.close();
    }
    IniForm again(ini, "FormBoxwright");
    again.show();
    EXPECT_EQ(again.geometry(), QRect(60, 70, 320, 240));
    EXPECT_EQ(again.spin->value(), 5) << "control values are kept only when the form asks for it";

    // A form that keeps its control values gets them back too.
    {
        IniForm keeper(ini, "FormColumnTagged");
        // This must be set before close() for the value to be written, and before show() for it to
        // be read back.
        keeper.setKeepsControlValues(true);
        keeper.show();
        keeper.spin->setValue(11);
        keeper.close();
    }
    IniForm keeper(ini, "FormColumnTagged");
    keeper.setKeepsControlValues(true);
    keeper.show();
    EXPECT_EQ(keeper.spin->value(), 11);
}

// LoadIni still succeeds on a damaged file. Width -5 and Height "abc" reject the stored geometry,
// so the rectangle set before the load stays. 99999999 is clamped to the spin edit's maximum of
// 50. Index 99 is dropped, so the combo stays at 1. The text "true" is accepted for the check box.
TEST_F(StylableFormSettings, DamagedValuesAreIgnoredOrKeptInRange)
{
    // Writing the file directly does not create the "not-yet" folder, so it is made here first.
    ASSERT_TRUE(kv::makePrivateFolder(QFileInfo(ini).absolutePath()));
    ASSERT_TRUE(kv::test::writeAll(ini,
        "[FormTwinspot]\nLeft=10\nTop=10\nWidth=-5\nHeight=abc\n"
        "[FormTwinspot.Controls]\nSpinEditMinLength=99999999\nAdvComboBoxSeparator=99\n"
        "CheckBoxNumberOutput=true\n"));
    IniForm form(ini, "FormTwinspot");
    form.setGeometry(30, 40, 200, 100);
    form.combo->setItemIndex(1);
    ASSERT_TRUE(form.LoadIni());
    EXPECT_EQ(form.geometry(), QRect(30, 40, 200, 100));
    EXPECT_EQ(form.spin->value(), 50);
    EXPECT_EQ(form.combo->ItemIndex(), 1);
    EXPECT_TRUE(form.check->isChecked());
}

TEST(StylableForm, WithoutASettingsFileNothingIsKept)
{
    // This snapshot of the suite home shows that neither saving nor show/close with no settings
    // name creates any file or folder.
    const QStringList before = QDir(kv::suiteHome()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    TTMSStylableForm form;
    EXPECT_TRUE(form.TheIniName().isEmpty());
    EXPECT_FALSE(form.setIniValue("x", 1));
    EXPECT_EQ(form.iniValue("x", 3).toInt(), 3);
    EXPECT_FALSE(form.SaveIni());
    form.show();
    form.close();
    EXPECT_EQ(QDir(kv::suiteHome()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// The form is placed 3000 pixels left of the available area and 500 wider than it. The correction
// must move it inside, shrink its width to the available width, and keep its height of 200. A form
// already inside must not move.
TEST(StylableForm, ScreenCorrectionKeepsTheWindowOnItsScreen)
{
    TTMSStylableForm form;
    const QRect available = form.screen()->availableGeometry();
    ASSERT_TRUE(available.isValid());
    form.setGeometry(available.left() - 3000, available.top() + 20, available.width() + 500, 200);
    form.CorrigeFormScreenRes();
    EXPECT_TRUE(available.contains(form.geometry())) << form.geometry().x() << "," << form.geometry().width();
    EXPECT_EQ(form.geometry().width(), available.width());
    EXPECT_EQ(form.geometry().height(), 200);

    const QRect inside(available.left() + 10, available.top() + 10, 100, 80);
    form.setGeometry(inside);
    form.CorrigeFormScreenRes();
    EXPECT_EQ(form.geometry(), inside);
}

// Every style number from 0 to kStyleCount-1 has a window colour no other style shares. Light is
// lighter than dark, and dark text is lighter than the dark window. -1, kStyleCount and 99 all
// fall back to the light palette.
TEST(Styles, EveryStyleNumberHasItsOwnPaletteAndUnknownNumbersLookLight)
{
    for (int a = 0; a < kv::kStyleCount; ++a)
        for (int b = a + 1; b < kv::kStyleCount; ++b)
            EXPECT_NE(kv::paletteForStyle(a).color(QPalette::Window),
                kv::paletteForStyle(b).color(QPalette::Window))
                << a << " and " << b;
    EXPECT_GT(kv::paletteForStyle(kv::StyleLight).color(QPalette::Window).lightness(),
        kv::paletteForStyle(kv::StyleDark).color(QPalette::Window).lightness());
    EXPECT_LT(kv::paletteForStyle(kv::StyleDark).color(QPalette::Window).lightness(),
        kv::paletteForStyle(kv::StyleDark).color(QPalette::WindowText).lightness());
    for (int unknown : { -1, kv::kStyleCount, 99 })
        EXPECT_EQ(kv::paletteForStyle(unknown), kv::paletteForStyle(kv::StyleLight)) << unknown;
}

// It counts restyles and still calls the base, so the palette really changes.
class CountingForm : public TTMSStylableForm {
public:
    void MudancaDeEstilo() override
    {
        ++styleChanges;
        TTMSStylableForm::MudancaDeEstilo();
    }
    int styleChanges = 0;
};

// AppActivate asks the style source for the style and sets both Global_TMSStyle and the form's
// applied style. It calls MudancaDeEstilo only when the style differs from the one already
// applied: the second activation with dark leaves the count at 1, and the switch to blue makes it
// 2.
TEST(Styles, ActivationFollowsTheSuitesStyleAndRestylesOnlyOnAChange)
{
    int suiteStyle = kv::StyleDark;
    // suiteStyle is captured by reference, so the later change to StyleBlue reaches the form.
    kv::setStyleSource([&] { return suiteStyle; });
    CountingForm form;
    form.AppActivate();
    EXPECT_EQ(Global_TMSStyle, kv::StyleDark);
    EXPECT_EQ(form.appliedStyle(), kv::StyleDark);
    EXPECT_EQ(
        form.palette().color(QPalette::Window), kv::paletteForStyle(kv::StyleDark).color(QPalette::Window));
    form.AppActivate();
    EXPECT_EQ(form.styleChanges, 1);

    suiteStyle = kv::StyleBlue;
    form.AppActivate();
    EXPECT_EQ(form.styleChanges, 2);
    EXPECT_EQ(
        form.palette().color(QPalette::Window), kv::paletteForStyle(kv::StyleBlue).color(QPalette::Window));
    // The base background colour follows the new style as well.
    EXPECT_EQ(GetABaseTMSBackgroundColour(), kv::styleColours(kv::StyleBlue).background);

    // Clearing the source and going back to light keeps later tests independent of this one.
    kv::setStyleSource({});
    Global_TMSStyle = kv::StyleLight;
}

// Activating the window must reach AppActivate through the event loop. processEvents delivers the
// activation before the checks.
TEST(Styles, ActivatingTheWindowRunsAppActivate)
{
    kv::setStyleSource([] { return int(kv::StyleSilver); });
    CountingForm form;
    form.show();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    ASSERT_TRUE(form.isActiveWindow());
    EXPECT_EQ(form.styleChanges, 1);
    EXPECT_EQ(form.appliedStyle(), kv::StyleSilver);
    kv::setStyleSource({});
    Global_TMSStyle = kv::StyleLight;
}

// The walk starts at the control and goes through its group, its page and the form. It stops at
// the first context above 1000. When there is none, it returns the topmost one, the form's, even
// if that is 0.
TEST(HelpContext, TheWalkGoesUpUntilAContextAbove1000)
{
    TTMSStylableForm form;
    // The page is added to a pager parented to the form, so the parent chain from the control
    // reaches the form.
    auto* pager = new TAdvOfficePager(&form);
    auto* page = new TAdvOfficePage("&Files");
    pager->addPage(page);
    auto* group = new QWidget(page);
    auto* control = new QWidget(group);

    // Take the row {4200, 900, 1500, 0}: the control has 0, the group has 1500, which is above
    // 1000, so the result is 1500 before the page's 900 is looked at.
    const struct {
        int form, page, group, control, expected;
    } cases[] = {
        { 4200, 4220, 0, 4230, 4230 }, // the control's own
        { 4200, 4220, 0, 0, 4220 }, // its page's
        { 4200, 0, 0, 0, 4200 }, // the window's
        { 0, 0, 0, 0, 0 }, // none anywhere
        { 800, 0, 0, 500, 800 }, // none above 1000: the topmost one's
        { 0, 0, 0, 500, 0 }, { 4200, 900, 1500, 0, 1500 }, // contexts up to 1000 are passed over
    };
    for (const auto& c : cases) {
        kv::setHelpContext(&form, c.form);
        page->setHelpContext(c.page);
        kv::setHelpContext(group, c.group);
        kv::setHelpContext(control, c.control);
        EXPECT_EQ(kv::helpContextWalk(control), c.expected)
            << c.form << " " << c.page << " " << c.group << " " << c.control;
    }
    // A null start gives 0.
    EXPECT_EQ(kv::helpContextWalk(nullptr), 0);
}

class MessageForm : public TTMSStylableForm {
public:
    // It counts the calls and then keeps the base behaviour of bringing the window forward.
    int MessageFromCallingProgram(uint32_t wParam, int32_t lParam) override
    {
        ++fromCaller;
        return TTMSStylableForm::MessageFromCallingProgram(wParam, lParam);
    }
    int fromCaller = 0;
};

TEST(StylableForm, ACallingProgramsMessageBringsAShownWindowForward)
{
    MessageForm form;
    // WM_USER+144 is not routed to MessageFromCallingProgram, but WM_USER+1 is. The extreme wParam
    // and lParam values must still be accepted.
    kv::MessageEvent other(kv::WM_USER + 144, 4200, 0);
    QApplication::sendEvent(&form, &other);
    EXPECT_EQ(form.fromCaller, 0);

    kv::MessageEvent call(kv::WM_USER + 1, 0xFFFFFFFF, -1);
    QApplication::sendEvent(&form, &call);
    EXPECT_EQ(form.fromCaller, 1);
    EXPECT_TRUE(form.isHidden()) << "a hidden window is not shown by another program";

    // A minimized form is restored and made visible by the same message.
    form.showMinimized();
    ASSERT_TRUE(form.isMinimized());
    QApplication::sendEvent(&form, &call);
    EXPECT_EQ(form.fromCaller, 2);
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
}

// A bound button's click sets its result. With OK set as the cancel button, Esc gives mrOk.
// Without a cancel button, Esc leaves a non-modal form open with mrNone, and closing it gives
// mrCancel.
TEST(StylableForm, ButtonsEscAndTheCloseBoxSetTheModalResult)
{
    {
        TTMSStylableForm form;
        auto* ok = new QPushButton("OK", &form);
        form.bindModalResult(ok, TTMSStylableForm::mrOk);
        ok->click();
        EXPECT_EQ(form.ModalResult(), TTMSStylableForm::mrOk);
    }
    {
        // OK is also the cancel button: Esc confirms.
        TTMSStylableForm form;
        auto* ok = new QPushButton("OK", &form);
        form.bindModalResult(ok, TTMSStylableForm::mrOk);
        form.setCancelButton(ok);
        form.show();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &esc);
        EXPECT_EQ(form.ModalResult(), TTMSStylableForm::mrOk);
    }
    {
        TTMSStylableForm form;
        form.show();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &esc);
        EXPECT_EQ(form.ModalResult(), TTMSStylableForm::mrNone)
            << "Esc does not close a window that is not modal";
        EXPECT_TRUE(form.isVisible());
        form.close();
        EXPECT_EQ(form.ModalResult(), TTMSStylableForm::mrCancel);
    }
}

} // namespace
