/*
 * Converts between packed 0x00BBGGRR colour values and QColor, fills the default foreground and
 * background tables, and reads and writes both tables as one colours file. LoadColourTables only
 * overwrites the entries the file reaches, so the caller fills the tables first (for example with
 * SetDefaultColourTables) and the rest keep those values. SaveColourTables builds the whole
 * 524,288-byte image in memory, hands it to kv::AtomicFileWriter, streams any tail of the existing
 * file behind it, and only then commits.
 */
#include "bytescope_colours.h"

#include "tool_tables.h"
#include "kv_files.h"
#include "kvhub7.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace kv {

QColor colourFromBGR(uint32_t value)
{
    // The low byte is red and the third byte blue; the masks drop the top byte, so 0x12FF8040
    // gives red 0x40, green 0x80, blue 0xFF.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

uint32_t bgrFromColour(const QColor& colour)
{
    // The top byte always comes out zero.
    return uint32_t(colour.red()) | (uint32_t(colour.green()) << 8) | (uint32_t(colour.blue()) << 16);
}

QString coloursFileName()
{
    QString folder = GetUserReadWriteFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + Tool_Name(ttBytescope) + QStringLiteral(".colours");
}

} // namespace kv

void SetDefaultColourTables(TCharacterColours& foreground, TCharacterColours& background)
{
    // Written in BGR order, so blue is 0xFF0000 and red 0x0000FF, the reverse of RGB notation;
    // yellow 0x00FFFF is red plus green.
    constexpr uint32_t white = 0xFFFFFF, silver = 0xC0C0C0, yellow = 0x00FFFF;
    constexpr uint32_t black = 0, blue = 0xFF0000, red = 0x0000FF, olive = 0x008080;
    background.fill(white);
    background[0] = silver;
    for (int c = 9; c <= 13; ++c)
        background[c] = yellow;
    foreground.fill(black);
    // All control codes are painted olive first; the assignments below must come after, since they
    // override 9..13.
    for (int c = 0; c < 32; ++c)
        foreground[c] = olive;
    for (int c = '0'; c <= '9'; ++c)
        foreground[c] = blue;
    foreground[9] = red;
    foreground[10] = red;
    foreground[11] = blue;
    foreground[12] = blue;
    foreground[13] = red;
}

bool LoadColourTables(TCharacterColours& foreground, TCharacterColours& background, const QString& file)
{
    QFile f(file);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // At most the two tables are read; bytes beyond them are left for SaveColourTables to carry
    // over.
    const QByteArray bytes = f.read(kv::kColoursFileBytes);
    // A trailing partial value is ignored: a 10-byte file gives two entries, foreground[0] and
    // foreground[1].
    const int64_t entries = bytes.size() / 4;
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    for (int64_t i = 0; i < entries; ++i) {
        const uint32_t value = qFromLittleEndian<uint32_t>(p + 4 * i);
        // Entries from index 65536 on belong to the background table.
        if (i < 65536)
            foreground[size_t(i)] = value;
        else
            background[size_t(i - 65536)] = value;
    }
    return true;
}

bool SaveColourTables(const TCharacterColours& foreground, const TCharacterColours& background,
    const QString& file, QString* error)
{
    QByteArray bytes(kv::kColoursFileBytes, Qt::Uninitialized);
    uchar* p = reinterpret_cast<uchar*>(bytes.data());
    for (size_t i = 0; i < 65536; ++i) {
        qToLittleEndian<uint32_t>(foreground[i], p + 4 * i);
        qToLittleEndian<uint32_t>(background[i], p + kv::kColourTableBytes + 4 * i);
    }
    // Whatever follows the tables in an existing file stays: copied over piece by piece
    // behind the new tables, so a file of any length costs a block of memory.
    QDir().mkpath(QFileInfo(file).absolutePath());
    kv::AtomicFileWriter out;
    // Every failure cancels the pending replacement and passes the writer's or reader's reason to
    // the caller.
    const auto failed = [&](const QString& why) {
        out.cancel();
        if (error)
            *error = why;
        return false;
    };
    if (!out.open(file) || !out.write(bytes))
        return failed(out.error());
    // The tail is read from the file still at `file`, which commit replaces only afterwards.
    QFile old(file);
    // Only a file longer than both tables has a tail; a shorter one gets nothing appended.
    if (old.exists() && old.size() > kv::kColoursFileBytes) {
        if (!old.open(QIODevice::ReadOnly) || !old.seek(kv::kColoursFileBytes))
            return failed(old.errorString());
        constexpr qint64 kBlock = 1 << 20;
        QByteArray block(kBlock, Qt::Uninitialized);
        for (;;) {
            // A negative count is a read error, zero the end of the file.
            const qint64 got = old.read(block.data(), kBlock);
            if (got < 0)
                return failed(old.errorString());
            if (got == 0)
                break;
            if (!out.write(block.constData(), got))
                return failed(out.error());
        }
    }
    if (!out.commit())
        return failed(out.error());
    return true;
}
