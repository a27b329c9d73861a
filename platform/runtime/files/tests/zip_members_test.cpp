/*
 * Builds small zip archives with libzip and checks the kv member helpers against them: member
 * counting, sanitised names, whole reads, the size cap and the CRC check on a damaged member.
 */
#include "zip_recognition.h"
#include "kv_test_support.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

namespace {

void makeZip(const QString& name, const std::vector<std::pair<const char*, QByteArray>>& members)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(name).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [n, data] : members) {
        // With freep 0 libzip does not take the buffer; it reads it at zip_close, which runs while
        // `members` still holds the data.
        zip_source_t* s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t i = zip_file_add(z, n, s, ZIP_FL_OVERWRITE);
        // Stored, not compressed, so the member's text appears verbatim in the archive and the
        // test can find and change it.
        zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

TEST(ZipMembers, NamesReadingCapAndCrc)
{
    kv::test::ScratchDir dir;
    const QString zipName = dir.file("a.zip");
    const QByteArray text = QByteArray("Hello zip member, plain text.");
    makeZip(zipName, { { "one.txt", text }, { "../../evil.txt", "x" }, { "a\\..\\b.txt", "y" } });
    EXPECT_EQ(kv::ZipMemberCount(zipName), 3);
    EXPECT_EQ(kv::ZipMemberCount(dir.file("none.zip")), -1);
    QStringList names;
    ASSERT_TRUE(kv::ZipMemberNames(zipName, names));
    EXPECT_EQ(names, QStringList({ "one.txt", "evil.txt", "a/b.txt" }));

    QByteArray got;
    ASSERT_TRUE(kv::ReadZipMember(zipName, 0, got));
    EXPECT_EQ(got, text);
    QString why;
    // A cap of 10 is below the member's 29 bytes, so its declared size refuses it before any
    // reading, and got stays empty.
    EXPECT_FALSE(kv::ReadZipMember(zipName, 0, got, &why, 10));
    EXPECT_TRUE(got.isEmpty());
    EXPECT_FALSE(kv::ReadZipMember(zipName, 5, got));

    // Damage the stored member's bytes: the CRC no longer matches.
    QByteArray bytes = kv::test::readAll(zipName);
    const qsizetype at = bytes.indexOf("Hello");
    ASSERT_GT(at, 0);
    bytes[at] = 'J';
    QFile f(zipName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // The changed byte keeps the size, so only the CRC check at the end of the read can fail.
    EXPECT_FALSE(kv::ReadZipMember(zipName, 0, got, &why));
    EXPECT_TRUE(why.contains("CRC"));
}

} // namespace
