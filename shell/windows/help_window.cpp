/*
 * Implements the program's single help window: a top-level widget with a QTextBrowser under Back,
 * Contents and Close buttons. showHelpPage reuses the window held in a function-local QPointer and
 * builds a new one when there is none. Because the window deletes itself on close, that pointer
 * goes null again, so the next page opens in a fresh window. Clicked links are routed by hand
 * rather than by the browser, and the window title follows the shown document's title.
 */
#include "help_window.h"

#include "kv_open_with.h"
#include "kv_screen_fit.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kv {

namespace {

// The static QPointer is null before the first page and again after the user closes the window,
// since WA_DeleteOnClose deletes it.
QPointer<HelpWindow>& theWindow()
{
    static QPointer<HelpWindow> window;
    return window;
}

} // namespace

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(tr("Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 620);

    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    // Pages link each other by relative names: those stay here; a link leaving
    // the local pages goes to the desktop's own handler.
    Browser->setOpenLinks(false);
    // A relative or file URL is resolved against the page shown now; for example, "options.html"
    // on /x/help/index.html becomes /x/help/options.html. It loads here only when that names an
    // existing file. A bare fragment scrolls, and every other link, including a missing local
    // file, goes to TryToVisit.
    connect(Browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.isRelative() || url.isLocalFile()) {
            const QUrl target = Browser->source().resolved(url);
            if (target.isLocalFile() && QFileInfo(target.toLocalFile()).isFile()) {
                Browser->setSource(target);
                return;
            }
            if (url.hasFragment() && url.path().isEmpty()) {
                Browser->scrollToAnchor(url.fragment());
                return;
            }
        }
        TryToVisit(url.toString());
    });

    ButtonBack = new QPushButton(tr("&Back"), this);
    ButtonBack->setObjectName(QStringLiteral("ButtonBack"));
    // Starts disabled until the browser reports history through backwardAvailable.
    ButtonBack->setEnabled(false);
    connect(ButtonBack, &QPushButton::clicked, Browser, &QTextBrowser::backward);
    connect(Browser, &QTextBrowser::backwardAvailable, ButtonBack, &QPushButton::setEnabled);

    ButtonContents = new QPushButton(tr("&Contents"), this);
    ButtonContents->setObjectName(QStringLiteral("ButtonContents"));
    connect(ButtonContents, &QPushButton::clicked, this, [this] {
        // Contents means the index.html in the folder of the page shown now; when no such file
        // exists, the click does nothing.
        const QString index = QFileInfo(shownFile()).absolutePath() + QStringLiteral("/index.html");
        if (QFileInfo(index).isFile())
            Browser->setSource(QUrl::fromLocalFile(index));
    });

    ButtonClose = new QPushButton(tr("Close"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);
    // Esc closes the help, as it closes a dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // WindowShortcut: Esc closes only while the help window itself is active.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonBack);
    buttons->addWidget(ButtonContents);
    buttons->addStretch();
    buttons->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Browser);
    connect(Browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = Browser->documentTitle();
        setWindowTitle(title.isEmpty() ? tr("Help") : tr("Help: %1").arg(title));
    });
}

void HelpWindow::showPage(const QString& file)
{
    // An absolute file URL gives relative links in the page a folder to resolve against.
    Browser->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    // The first showing centres it on the screen's available area; later ones
    // keep it where the user put it, but always on the screen.
    if (!isVisible() && !placed_) {
        placed_ = true;
        centreInAvailableArea(this);
    }
    show();
    // Runs on every showing, pulling the window back onto the screen.
    fitIntoAvailableArea(this);
    raise();
    activateWindow();
}

QString HelpWindow::shownFile() const
{
    const QUrl source = Browser->source();
    return source.isLocalFile() ? source.toLocalFile() : QString();
}

HelpWindow* showHelpPage(const QString& file)
{
    QPointer<HelpWindow>& window = theWindow();
    // Made without a parent, so it is its own top-level window.
    if (!window)
        window = new HelpWindow;
    window->showPage(file);
    return window.data();
}

HelpWindow* helpWindow()
{
    return theWindow().data();
}

} // namespace kv
