#pragma once
// Unit: ClassnoteForm (the Classnote7 window)
// The window of Classnote7: the instructions an instructor left for the
// students, shown read-only; clicking a link opens it when it is an e-mail or a
// web address.
#include <QTextBrowser>
#include <QWidget>

// A read-only rich text whose links report their clicks instead of following them.
class TRichEditWithLinks : public QTextBrowser {
    Q_OBJECT
public:
    explicit TRichEditWithLinks(QWidget* parent = nullptr);

signals:
    // A link was clicked; the positions of the link's text are not known (-1).
    void hyperlinkClicked(int linkStart, int linkEnd, const QString& linkText);
};

class TFormClassnote : public QWidget {
    Q_OBJECT
public:
    explicit TFormClassnote(QWidget* parent = nullptr);

    TRichEditWithLinks* RichEditWithLinks1 = nullptr;

    void FormCreate();
    // An empty link does nothing; an accepted one is opened by the desktop.
    void RichEditWithLinks1HyperlinkClicked(
        QObject* Sender, int linkStart, int linkEnd, const QString& linkText);

    // The file the window shows (it may be missing).
    QString fileName() const { return file_; }

private:
    QString file_;
};
