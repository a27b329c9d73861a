#include "classnote_window.h"

#include "classnote_work.h"
#include "kvhub7.h"
#include "main_window_operations.h"
#include "data_module.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Classnote7's page of the local help.
constexpr int kClassnoteHelpContext = 4300;

} // namespace

TRichEditWithLinks::TRichEditWithLinks(QWidget* parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &QTextBrowser::anchorClicked, this,
        [this](const QUrl& link) { emit hyperlinkClicked(-1, -1, link.toString()); });
}

TFormClassnote::TFormClassnote(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    // An ordinary sizeable window: the program's only window keeps its place in
    // the task bar, and closing it ends the program.
    setObjectName(QStringLiteral("FormClassnote"));
    resize(629, 426);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RichEditWithLinks1 = new TRichEditWithLinks(this);
    RichEditWithLinks1->setObjectName(QStringLiteral("RichEditWithLinks1"));
    layout->addWidget(RichEditWithLinks1);
    connect(RichEditWithLinks1, &TRichEditWithLinks::hyperlinkClicked, this,
        [this](int start, int end, const QString& text) {
            RichEditWithLinks1HyperlinkClicked(RichEditWithLinks1, start, end, text);
        });
    // F1 opens Classnote7's page of the local help (the program has no data
    // module, so the key is its own).
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    helpKey->setContext(Qt::WindowShortcut);
    connect(helpKey, &QShortcut::activated, this, [] { kv::showHelpForContext(kClassnoteHelpContext); });
    FormCreate();
}

void TFormClassnote::FormCreate()
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    file_ = kv::instructionsFileName();
    PointReportsAndHelp();
    // A missing or unreadable file leaves the window empty, without a message.
    if (!file_.isEmpty() && QFileInfo(file_).isFile()) {
        kv::loadInstructions(file_, *RichEditWithLinks1->document());
        // The suite's own notes (no instructor's file yet) end with the folder
        // where an instructor's classnote.rtf goes, in full.
        const QString folder = GetInstructionsFolder();
        if (file_ != kv::instructionsFileIn(folder))
            kv::appendInstructionsFolderNote(*RichEditWithLinks1->document(), folder);
        RichEditWithLinks1->moveCursor(QTextCursor::Start); // the notes are read from the top
    }
}

void TFormClassnote::RichEditWithLinks1HyperlinkClicked(QObject*, int, int, const QString& linkText)
{
    if (linkText.isEmpty())
        return;
    kv::openClassnoteLink(linkText);
}
