#pragma once
// The program's own help window: shows the local help pages (plain HTML files)
// in a text browser, so help works with no web browser set up. One window per
// program, made on first use and reused; following a link inside the pages
// stays in the window, a link to anything outside opens with the desktop.
#include <QString>
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace kv {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows a page file (an absolute file name), then brings the window up.
    void showPage(const QString& file);
    // The file of the page shown now; empty before the first page.
    QString shownFile() const;

    QTextBrowser* Browser = nullptr;
    QPushButton* ButtonBack = nullptr;
    QPushButton* ButtonContents = nullptr;
    QPushButton* ButtonClose = nullptr;

private:
    bool placed_ = false;
};

// Shows the page in the program's help window and returns the window.
HelpWindow* showHelpPage(const QString& file);
// The program's help window, or nullptr when none has been made (or it was
// closed).
HelpWindow* helpWindow();

} // namespace kv
