/*
 * Writes and reads scrambled texts: a fixed-size mark followed by the XChaCha20-enciphered body.
 * The mark holds the Argon2id cost, salt, nonce, a keyed BLAKE2b MAC and the plain size. One
 * 64-byte derivation gives both the cipher key and the MAC key. Unscrambler::open reads the mark
 * through begin, checks the body's length and MAC, then apply deciphers any byte range by its
 * offset into the body. The pass phrase store is process-wide.
 */
#include "kv_scramble.h"

#include <QIODevice>

#include <sodium.h>

#include <cstring>

namespace kv {

namespace {

// Twelve bytes including the final zero, compared whole by IsScrambleMark.
constexpr char kTag[12] = { 'K', 'V', 'S', 'C', 'R', 'A', 'M', 'B', 'L', 'E', '1', 0 };
// Field layout: ops 4 bytes at 12, memory in KiB 4 at 16, salt 16 at 20, nonce 24 at 36, MAC 32 at
// 60, size 8 at 92. The integers are copied with memcpy, so they are in the machine's byte order.
constexpr int kOffOps = 12, kOffMem = 16, kOffSalt = 20, kOffNonce = 36, kOffMac = 60, kOffSize = 92;
// The MAC is computed over these bytes and then the body, so the MAC field never covers itself.
constexpr int kMacCovered = 60; // the mark's bytes before the MAC
// The key derivation's cost: what the suite writes is also the most a mark may
// ask for, so a foreign file cannot make every reading take seconds and a
// gigabyte before it is refused.
constexpr uint32_t kWrittenOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr uint32_t kWrittenMemKiB = uint32_t(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024);
constexpr uint32_t kMaxOps = kWrittenOps;
constexpr uint32_t kMaxMemKiB = kWrittenMemKiB;

QString& passphraseStore()
{
    static QString p;
    return p;
}

// sodium_init gives 0 on first start and 1 when already started, so both count as ready.
bool sodiumReady()
{
    return sodium_init() >= 0;
}

// The pass phrase's UTF-8 copy is wiped whether or not the derivation succeeds. The first 32
// output bytes become the cipher key and the last 32 the MAC key.
bool deriveKeys(const QString& passphrase, const unsigned char* salt, uint32_t ops, uint32_t memKiB,
    unsigned char* cipherKey, unsigned char* macKey)
{
    QByteArray pw = passphrase.toUtf8();
    unsigned char both[64];
    const int rc = crypto_pwhash(both, sizeof both, pw.constData(), std::size_t(pw.size()), salt, ops,
        std::size_t(memKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(pw.data(), std::size_t(pw.size()));
    if (rc != 0)
        return false;
    std::memcpy(cipherKey, both, 32);
    std::memcpy(macKey, both + 32, 32);
    sodium_memzero(both, sizeof both);
    return true;
}

// Example: offset 100, n 10 gives block 1 and skip 36. The 10 bytes sit at 36..45 of a buffer, the
// whole block's keystream is XORed over it, and only those 10 are copied back. Offset 128 goes
// straight to the tail call with block 2. XOR undoes itself, so one routine both scrambles and
// deciphers.
void xorStream(
    char* data, std::size_t n, uint64_t offset, const unsigned char* nonce, const unsigned char* key)
{
    // The keystream is made of 64-byte blocks; a range that starts inside a block
    // deciphers that block's tail first.
    auto* p = reinterpret_cast<unsigned char*>(data);
    uint64_t block = offset / 64;
    const std::size_t skip = std::size_t(offset % 64);
    if (skip != 0 && n > 0) {
        unsigned char buf[64] = {};
        const std::size_t take = std::min<std::size_t>(64 - skip, n);
        std::memcpy(buf + skip, p, take);
        crypto_stream_xchacha20_xor_ic(buf, buf, 64, nonce, block, key);
        std::memcpy(p, buf + skip, take);
        p += take;
        n -= take;
        ++block;
    }
    if (n > 0)
        crypto_stream_xchacha20_xor_ic(p, p, n, nonce, block, key);
}

} // namespace

// The old phrase is overwritten first, two bytes per QChar, before the new one replaces it.
void SetScramblePassphrase(const QString& passphrase)
{
    QString& p = passphraseStore();
    if (!p.isEmpty())
        sodium_memzero(p.data(), std::size_t(p.size()) * 2);
    p = passphrase;
}

QString ScramblePassphrase()
{
    return passphraseStore();
}

bool IsScrambleMark(const char* data, std::size_t n)
{
    return n >= std::size_t(kScrambleMarkSize) && std::memcmp(data, kTag, sizeof kTag) == 0;
}

// A fresh random salt and nonce on each call mean the same text and phrase give different output.
// out is set only on success.
bool ScrambleBytes(const QByteArray& plain, const QString& passphrase, QByteArray& out)
{
    if (!sodiumReady() || passphrase.isEmpty())
        return false;
    QByteArray mark(kScrambleMarkSize, '\0');
    auto* m = reinterpret_cast<unsigned char*>(mark.data());
    std::memcpy(m, kTag, sizeof kTag);
    const uint32_t ops = kWrittenOps;
    const uint32_t memKiB = kWrittenMemKiB;
    std::memcpy(m + kOffOps, &ops, 4);
    std::memcpy(m + kOffMem, &memKiB, 4);
    randombytes_buf(m + kOffSalt, 16);
    randombytes_buf(m + kOffNonce, 24);
    const uint64_t size = uint64_t(plain.size());
    std::memcpy(m + kOffSize, &size, 8);
    unsigned char ck[32], mk[32];
    if (!deriveKeys(passphrase, m + kOffSalt, ops, memKiB, ck, mk))
        return false;
    QByteArray body = plain;
    xorStream(body.data(), std::size_t(body.size()), 0, m + kOffNonce, ck);
    crypto_generichash_state st;
    // The order (mark bytes, then body) must match both open overloads, or every MAC check fails.
    crypto_generichash_init(&st, mk, 32, 32);
    crypto_generichash_update(&st, m, kMacCovered);
    crypto_generichash_update(
        &st, reinterpret_cast<const unsigned char*>(body.constData()), std::size_t(body.size()));
    crypto_generichash_final(&st, m + kOffMac, 32);
    sodium_memzero(ck, 32);
    sodium_memzero(mk, 32);
    out = mark + body;
    return true;
}

Unscrambler::~Unscrambler()
{
    sodium_memzero(cipherKey_.data(), cipherKey_.size());
    sodium_memzero(macKey_.data(), macKey_.size());
}

// open_ is cleared first, so after any failure apply leaves data untouched.
bool Unscrambler::begin(const char* markBytes, const QString& passphrase, QString* why)
{
    open_ = false;
    auto fail = [why](const char* reason) {
        if (why)
            *why = QString::fromLatin1(reason);
        return false;
    };
    if (!sodiumReady())
        return fail("the cipher library could not start");
    if (!IsScrambleMark(markBytes, kScrambleMarkSize))
        return fail("not a scrambled text of this suite");
    if (passphrase.isEmpty())
        return fail("no pass phrase given");
    const auto* m = reinterpret_cast<const unsigned char*>(markBytes);
    uint32_t ops = 0, memKiB = 0;
    std::memcpy(&ops, m + kOffOps, 4);
    std::memcpy(&memKiB, m + kOffMem, 4);
    // Costs below the library's minimum cannot come from ScrambleBytes, so they are refused as
    // damage.
    if (ops < crypto_pwhash_OPSLIMIT_MIN || memKiB < crypto_pwhash_MEMLIMIT_MIN / 1024)
        return fail("damaged scramble mark");
    if (ops > kMaxOps || memKiB > kMaxMemKiB)
        return fail("the scramble mark asks for more key-derivation work than this suite uses");
    std::memcpy(nonce_.data(), m + kOffNonce, 24);
    std::memcpy(mac_.data(), m + kOffMac, 32);
    std::memcpy(&plainSize_, m + kOffSize, 8);
    if (!deriveKeys(passphrase, m + kOffSalt, ops, memKiB, cipherKey_.data(), macKey_.data()))
        return fail("key derivation failed");
    return true;
}

// The whole body is MACed in 1 MiB reads before anything is trusted as deciphered. The device is
// then left positioned at the body's first byte. sodium_memcmp compares in constant time.
bool Unscrambler::open(QIODevice& device, const QString& passphrase, QString* why)
{
    if (!device.seek(0))
        return false;
    const QByteArray mark = device.read(kScrambleMarkSize);
    if (mark.size() != kScrambleMarkSize || !begin(mark.constData(), passphrase, why))
        return false;
    // The body must be exactly plainSize_ bytes: a 1000-byte plain size needs a device exactly
    // that much longer than the mark.
    if (uint64_t(device.size() - kScrambleMarkSize) != plainSize_) {
        if (why)
            *why = QStringLiteral("scrambled text is cut short or too long");
        return false;
    }
    crypto_generichash_state st;
    crypto_generichash_init(&st, macKey_.data(), 32, 32);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(mark.constData()), kMacCovered);
    QByteArray buf;
    while (!device.atEnd()) {
        buf = device.read(1 << 20);
        if (buf.isEmpty())
            break;
        crypto_generichash_update(
            &st, reinterpret_cast<const unsigned char*>(buf.constData()), std::size_t(buf.size()));
    }
    unsigned char mac[32];
    crypto_generichash_final(&st, mac, 32);
    device.seek(kScrambleMarkSize);
    if (sodium_memcmp(mac, mac_.data(), 32) != 0) {
        if (why)
            *why = QStringLiteral("wrong pass phrase or damaged text");
        return false;
    }
    open_ = true;
    return true;
}

// The same checks in the same order as the device overload, over a buffer held in memory.
bool Unscrambler::open(const QByteArray& file, const QString& passphrase, QString* why)
{
    if (file.size() < kScrambleMarkSize) {
        if (why)
            *why = QStringLiteral("not a scrambled text of this suite");
        return false;
    }
    if (!begin(file.constData(), passphrase, why))
        return false;
    if (uint64_t(file.size() - kScrambleMarkSize) != plainSize_) {
        if (why)
            *why = QStringLiteral("scrambled text is cut short or too long");
        return false;
    }
    unsigned char mac[32];
    crypto_generichash_state st;
    crypto_generichash_init(&st, macKey_.data(), 32, 32);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(file.constData()), kMacCovered);
    crypto_generichash_update(&st,
        reinterpret_cast<const unsigned char*>(file.constData()) + kScrambleMarkSize,
        std::size_t(file.size() - kScrambleMarkSize));
    crypto_generichash_final(&st, mac, 32);
    if (sodium_memcmp(mac, mac_.data(), 32) != 0) {
        if (why)
            *why = QStringLiteral("wrong pass phrase or damaged text");
        return false;
    }
    open_ = true;
    return true;
}

// offset counts from the body's first byte, that is, the plain text's position; nothing happens
// unless an open succeeded.
void Unscrambler::apply(char* data, std::size_t n, uint64_t offset) const
{
    if (open_)
        xorStream(data, n, offset, nonce_.data(), cipherKey_.data());
}

} // namespace kv
