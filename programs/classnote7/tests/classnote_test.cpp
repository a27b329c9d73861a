/*
 * Tests Classnote7's link rules, how it loads instructions files, and how its window behaves,
 * using scratch files and a recorder in place of the desktop. Opened installs an open-with handler
 * that stores each request and reports success, then restores the previous handler when destroyed,
 * so each check sees only its own requests. anchorsOf lists the link fragments of a document in
 * order, and the loading tests compare that list with expected (text, href) pairs. The window
 * tests use a StandInController and finish by checking that it received nothing. One window test
 * removes the hub's instructions file so the suite's own file is shown, then writes a hub file to
 * see it take over.
 */
#include <gtest/gtest.h>

#include "classnote_window.h"
#include "classnote_work.h"
#include "kv_open_with.h"
#include "kv_test_controller.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "help_window.h"

#include <QApplication>
#include <QtTest/QTest>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>

#include <vector>

namespace {

// Records what would be handed to the desktop.
struct Opened {
    // The handler always returns true, so openClassnoteLink's result depends only on whether the
    // link was accepted and a request was made.
    Opened()
    {
        previous = kv::setOpenWithHandler([this](const kv::OpenRequest& r) {
            requests.push_back(r);
            return true;
        });
    }
    // Putting the saved handler back lets recorders nest, and no test leaves its recorder
    // installed for the next one.
    ~Opened() { kv::setOpenWithHandler(previous); }
    std::vector<kv::OpenRequest> requests;
    kv::OpenWithHandler previous;
};

// The anchors of a document: (text, href) in order.
std::vector<std::pair<QString, QString>> anchorsOf(const QTextDocument& doc)
{
    std::vector<std::pair<QString, QString>> out;
    // Links are collected per fragment, so a link whose formatting changes partway through its
    // text shows up once for each fragment.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                out.emplace_back(it.fragment().text(), it.fragment().charFormat().anchorHref());
    return out;
}

TEST(ClassnoteLinks, OnlyMailAndWebAddressesAreOpened)
{
    struct Case {
        const char* link;
        const char* target; // "" = refused
        kv::OpenRequest::Kind kind;
    };
    using K = kv::OpenRequest::Kind;
    const Case cases[] = {
        { "teacher@example.org", "mailto:teacher@example.org", K::Mail },
        { "MAILTO:Teacher@Example.org", "MAILTO:Teacher@Example.org", K::Mail },
        { "mailto:a@b.org?subject=Notes", "mailto:a@b.org?subject=Notes", K::Mail },
        { "http://example.org/page", "http://example.org/page", K::Visit },
        { "HTTPS://example.org", "HTTPS://example.org", K::Visit },
        { "http://u@h.example.org/", "http://u@h.example.org/", K::Visit }, // has a scheme: no mailto
        { "", "", K::Visit },
        { "mailto:", "", K::Visit },
        { "file:///etc/passwd", "", K::Visit },
        { "file:///home/x@y/run.sh", "", K::Visit },
        { "javascript:alert(1)", "", K::Visit },
        { "/usr/bin/xterm", "", K::Visit },
        { "C:\\Windows\\notepad.exe", "", K::Visit },
        { "user:secret@example.org", "", K::Visit },
        { "http:///no-host", "", K::Visit },
        { "www.example.org", "", K::Visit },
        { "a @b.org", "", K::Visit },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const QString link = QString::fromUtf8(c.link);
        EXPECT_EQ(kv::classnoteLinkTarget(link), QString::fromUtf8(c.target));
        // A new recorder for each case, so requests from earlier cases are not counted.
        Opened opened;
        // Opening must succeed exactly when the target is non-empty; *c.target == 0 marks a
        // refused case.
        EXPECT_EQ(kv::openClassnoteLink(link), *c.target != 0);
        if (*c.target == 0) {
            EXPECT_TRUE(opened.requests.empty());
            continue;
        }
        ASSERT_EQ(opened.requests.size(), 1u);
        EXPECT_EQ(opened.requests[0].kind, c.kind);
        // The comparison ignores letter case, so the check holds whether or not the opener changes
        // the case of the scheme.
        EXPECT_EQ(opened.requests[0].target.toLower(), QString::fromUtf8(c.target).toLower());
    }
}

TEST(ClassnoteDocument, RichFormWithFieldLinksAndFoundAddresses)
{
    kv::test::ScratchDir dir;
    const QString file = dir.file(QStringLiteral("classnote.rtf"));
    ASSERT_TRUE(kv::test::writeAll(file,
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}{\\*\\generator hidden text}"
        "Caf\\'e9 \\u8364? {\\b bold {\\i both}} "
        "{\\field{\\*\\fldinst HYPERLINK \"https://example.org/\"}{\\fldrslt site}} "
        "write to a.b@example.org, or see http://example.com/page.\\par}"));
    QTextDocument doc;
    QString reason;
    ASSERT_TRUE(kv::loadInstructions(file, doc, &reason)) << reason.toStdString();
    EXPECT_EQ(doc.toPlainText().trimmed(),
        QStringLiteral(u"Café € bold both site write to a.b@example.org, or see http://example.com/page."));
    const auto anchors = anchorsOf(doc);
    // The field's result text carries its instruction's URL. The two addresses found in the text
    // use the text itself as href, so the e-mail link has no mailto: until classnoteLinkTarget
    // adds it on click.
    ASSERT_EQ(anchors.size(), 3u);
    EXPECT_EQ(anchors[0], std::make_pair(QStringLiteral("site"), QStringLiteral("https://example.org/")));
    EXPECT_EQ(
        anchors[1], std::make_pair(QStringLiteral("a.b@example.org"), QStringLiteral("a.b@example.org")));
    EXPECT_EQ(anchors[2],
        std::make_pair(QStringLiteral("http://example.com/page"), QStringLiteral("http://example.com/page")));
    QTextCursor both(&doc);
    // Adding 1 places the cursor after the "b" of "both". charFormat reports the character before
    // the cursor, which sits in the italic group nested inside bold.
    both.setPosition(doc.toPlainText().indexOf(QStringLiteral("both")) + 1);
    EXPECT_TRUE(both.charFormat().fontItalic());
    EXPECT_EQ(both.charFormat().fontWeight(), QFont::Bold);

    // Marking again finds nothing new.
    EXPECT_EQ(FindAndSelectMailtos(doc), 0);
}

TEST(ClassnoteDocument, HyperlinkFieldsAsAWordProcessorWritesThemAreLinks)
{
    // Field instructions and results inside groups with character formatting,
    // the field's data in an ignorable destination.
    kv::test::ScratchDir dir;
    const QString file = dir.file(QStringLiteral("classnote.rtf"));
    // The first field's instruction sits inside a formatting group with a trailing space and has a
    // \*\datafield destination next to it. The second field has an \o tooltip switch after its
    // URL, which must not end up in the href.
    ASSERT_TRUE(kv::test::writeAll(file,
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}"
        "Mail {\\field\\fldedit{\\*\\fldinst {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 "
        "HYPERLINK \"mailto:teacher@example.org\" }{\\rtlch\\fcs1 \\af0 {\\*\\datafield 00d0c9ea79f9bace}}}"
        "{\\fldrslt {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\cs15\\ul\\cf2\\insrsid1 the teacher}}}"
        " or read {\\field{\\*\\fldinst {HYPERLINK \"https://example.org/course\" \\\\o \"tip\"}}"
        "{\\fldrslt {\\ul the course page}}}.\\par}"));
    QTextDocument doc;
    QString reason;
    ASSERT_TRUE(kv::loadInstructions(file, doc, &reason)) << reason.toStdString();
    EXPECT_EQ(doc.toPlainText().trimmed(), QStringLiteral("Mail the teacher or read the course page."));
    const auto anchors = anchorsOf(doc);
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0],
        std::make_pair(QStringLiteral("the teacher"), QStringLiteral("mailto:teacher@example.org")));
    EXPECT_EQ(anchors[1],
        std::make_pair(QStringLiteral("the course page"), QStringLiteral("https://example.org/course")));
    // Every href taken from a field passes the link rules unchanged.
    for (const auto& [text, target] : anchors)
        EXPECT_EQ(kv::classnoteLinkTarget(target), target);
}

TEST(ClassnoteDocument, PlainTextDamagedAndMissingFiles)
{
    kv::test::ScratchDir dir;
    QTextDocument doc;
    const QString plain = dir.file(QStringLiteral("plain.rtf"));
    // A file named .rtf without RTF content is read as plain text; its trailing newline stays and
    // the address still becomes one link.
    ASSERT_TRUE(kv::test::writeAll(plain, "Notes: mail me@example.org\n"));
    ASSERT_TRUE(kv::loadInstructions(plain, doc));
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("Notes: mail me@example.org\n"));
    EXPECT_EQ(anchorsOf(doc).size(), 1u);

    const QString damaged = dir.file(QStringLiteral("damaged.rtf"));
    // Unbalanced braces make the RTF damaged: loading fails, gives a reason, and empties the
    // document that still held the plain file.
    ASSERT_TRUE(kv::test::writeAll(damaged, "{\\rtf1 unfinished {\\b group"));
    QString reason;
    EXPECT_FALSE(kv::loadInstructions(damaged, doc, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(doc.isEmpty());
    EXPECT_FALSE(kv::loadInstructions(dir.file(QStringLiteral("missing.rtf")), doc));
}

TEST(ClassnoteWindow, ShowsTheSuitesInstructionsUntilTheHubsFolderHasSome)
{
    kv::test::StandInController controller;
    Opened opened;
    // With the hub's file gone, the window falls back to the suite's own instructions beside the
    // test program.
    QFile::remove(kv::instructionsFileIn(GetInstructionsFolder()));
    {
        TFormClassnote form;
        // Runs the events queued while the window was being built before the checks read it.
        QCoreApplication::processEvents();
        EXPECT_EQ(form.fileName(), kv::instructionsFileIn(QCoreApplication::applicationDirPath()));
        EXPECT_TRUE(form.RichEditWithLinks1->isReadOnly());
        EXPECT_TRUE(form.RichEditWithLinks1->toPlainText().contains(QStringLiteral("Kelvane")));
        EXPECT_GE(anchorsOf(*form.RichEditWithLinks1->document()).size(), 2u);
        // The suite's notes name the folder for an instructor's file in full.
        EXPECT_TRUE(
            form.RichEditWithLinks1->toPlainText().contains(kv::instructionsFileIn(GetInstructionsFolder())));

        // A click on a link of the document goes through the link rules.
        emit form.RichEditWithLinks1->anchorClicked(QUrl(QStringLiteral("instructor@example.org")));
        emit form.RichEditWithLinks1->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
        form.RichEditWithLinks1HyperlinkClicked(&form, -1, -1, QString());
        // Of the three clicks, only the bare e-mail address passes, as a mailto: address; the file
        // link and the empty link text add nothing.
        ASSERT_EQ(opened.requests.size(), 1u);
        EXPECT_EQ(opened.requests[0].target, QStringLiteral("mailto:instructor@example.org"));
    }
    EXPECT_TRUE(controller.take().empty()); // the controller is never told anything

    const QString own = kv::instructionsFileIn(GetInstructionsFolder());
    // The folder is created in case it is missing, and the file is removed at the end so later
    // runs again see the suite's notes.
    QDir().mkpath(GetInstructionsFolder());
    ASSERT_TRUE(kv::test::writeAll(own, "{\\rtf1 Read chapter 3.}"));
    TFormClassnote form;
    EXPECT_EQ(form.fileName(), own);
    EXPECT_EQ(form.RichEditWithLinks1->toPlainText(), QStringLiteral("Read chapter 3.")); // nothing added
    QFile::remove(own);
}

TEST(ClassnoteWindow, F1OpensItsHelpPage)
{
    kv::test::StandInController controller;
    TFormClassnote form;
    form.show();
    form.activateWindow();
    form.RichEditWithLinks1->setFocus();
    // The key is sent to the editor, and focus arrives through the window system, so the test
    // waits until the editor actually has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == form.RichEditWithLinks1; }));
    QTest::keyClick(form.RichEditWithLinks1, Qt::Key_F1);
    ASSERT_NE(kv::helpWindow(), nullptr) << "F1 opened no help";
    EXPECT_TRUE(kv::helpWindow()->shownFile().endsWith(QStringLiteral("/classnote.html")))
        << kv::helpWindow()->shownFile().toStdString();
    // The help window is deleted so it does not outlive this test.
    delete kv::helpWindow();
    EXPECT_TRUE(controller.take().empty());
}

} // namespace
