/*
 * Tests checkTextInCodePage, which reports whether bytes read in a given code page stay that
 * page's text. The result holds a held flag, the offset of the first byte the page cannot read
 * (negative when there is none), and a charset with a confidence when the detector prefers another
 * encoding. Each input is built by encoding a known sentence with encodeCodePage, so the bytes are
 * exactly what the named page produces.
 */
#include <gtest/gtest.h>

#include "charset_guess.h"
#include "codepages.h"

#include <QString>

namespace {

// A failed encoding marks the test failed, but the bytes are still returned and the case still
// runs.
QByteArray encoded(int page, const QString& text)
{
    QByteArray bytes;
    EXPECT_TRUE(kv::encodeCodePage(page, text, bytes));
    return bytes;
}

const QString kRussian = QStringLiteral(
    "\u0412\u0441\u0435 \u043B\u044E\u0434\u0438 \u0440\u043E\u0436\u0434\u0430\u044E\u0442\u0441\u044F "
    "\u0441\u0432\u043E\u0431\u043E\u0434\u043D\u044B\u043C\u0438 \u0438 \u0440\u0430\u0432\u043D\u044B\u043C\u0438 "
    "\u0432 \u0441\u0432\u043E\u0435\u043C \u0434\u043E\u0441\u0442\u043E\u0438\u043D\u0441\u0442\u0432\u0435 "
    "\u0438 \u043F\u0440\u0430\u0432\u0430\u0445. \u041E\u043D\u0438 \u043D\u0430\u0434\u0435\u043B\u0435\u043D\u044B "
    "\u0440\u0430\u0437\u0443\u043C\u043E\u043C \u0438 \u0441\u043E\u0432\u0435\u0441\u0442\u044C\u044E.");
const QString kFrench = QStringLiteral(
    "Tous les \u00EAtres humains naissent libres et \u00E9gaux en dignit\u00E9 et en droits. Ils sont "
    "dou\u00E9s de raison et de conscience et doivent agir les uns envers les autres dans un esprit de "
    "fraternit\u00E9.");
const QString kJapanese = QStringLiteral(
    "\u3059\u3079\u3066\u306E\u4EBA\u9593\u306F\u3001\u751F\u307E\u308C\u306A\u304C\u3089\u306B\u3057\u3066"
    "\u81EA\u7531\u3067\u3042\u308A\u3001\u304B\u3064\u3001\u5C0A\u53B3\u3068\u6A29\u5229\u3068\u306B"
    "\u3064\u3044\u3066\u5E73\u7B49\u3067\u3042\u308B\u3002");

} // namespace

// A text is held by the page it is read in unless a byte is one the page cannot read, or the
// detector is sure of another encoding that reads the bytes otherwise.
TEST(CodePageCheck, TextsOfThePageAreHeldAndOthersAreNot)
{
    struct Case {
        const char* what;
        int page;
        QByteArray bytes;
        bool held;
        bool invalidByte; // not held for a byte the page cannot read
        QString looksLike; // not held for the detector's reading
    };
    // The last two cases separate the two ways a text is not held. Under 1252 every cp1251 byte is
    // readable, so only the detector's reading rejects it. Under 932 the same bytes hit a byte the
    // page cannot read, and no charset is named.
    const Case cases[] = {
        { "ASCII under any page", 932, "plain words, nothing more", true, false, {} },
        { "French cp1252 under 1252", 1252, encoded(1252, kFrench), true, false, {} },
        { "Russian cp1251 under 1251", 1251, encoded(1251, kRussian), true, false, {} },
        { "Japanese Shift-JIS under 932", 932, encoded(932, kJapanese), true, false, {} },
        { "Russian cp1251 under 1252", 1252, encoded(1251, kRussian), false, false, "windows-1251" },
        { "Russian cp1251 under 932", 932, encoded(1251, kRussian), false, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kv::CodePageCheck check = kv::checkTextInCodePage(c.page, c.bytes.constData(), size_t(c.bytes.size()));
        EXPECT_EQ(check.held, c.held);
        // invalidByte is an offset, and any negative value means no such byte.
        EXPECT_EQ(check.invalidByte >= 0, c.invalidByte);
        EXPECT_EQ(check.looksLike, c.looksLike);
        if (!c.looksLike.isEmpty()) {
            // A named charset must come with a confidence at or above the shared threshold.
            EXPECT_GE(check.confidence, kv::kOtherEncodingConfidence);
        }
    }
}
