#pragma once
// Scrambled texts (".KVencrypted"): real encryption of a whole text with a key
// made from the user's pass phrase, readable chunk by chunk.
//
// A scrambled file is a 102-byte mark followed by the ciphertext, as long as the
// plain text. Key: Argon2id over the pass phrase and the mark's salt, giving a
// cipher key and a MAC key. Cipher: XChaCha20 keystream (seekable, so any range
// of the text can be deciphered on its own). MAC: keyed BLAKE2b-256 over the
// mark's first 60 bytes and the whole ciphertext, checked before any text is
// used. Layout of the mark in docs/formats.md, "Scrambled texts".
//
//   kv::SetScramblePassphrase(userString);          // held in memory only
//   kv::Unscrambler u;
//   if (u.open(file, kv::ScramblePassphrase(), &why)) // reads the mark, checks the MAC
//       u.apply(chunk, n, offsetInText);              // deciphers in place
//
// The pass phrase is never stored or logged; key material is wiped on release.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

class QIODevice;

namespace kv {

constexpr int kScrambleMarkSize = 102;

// The pass phrase the text reader uses for scrambled texts (empty: none given).
void SetScramblePassphrase(const QString& passphrase);
QString ScramblePassphrase();

// True when the bytes start with a scramble mark of our format.
bool IsScrambleMark(const char* data, std::size_t n);

// Writes plain as a scrambled file (mark + ciphertext) into out.
bool ScrambleBytes(const QByteArray& plain, const QString& passphrase, QByteArray& out);

class Unscrambler {
public:
    Unscrambler() = default;
    ~Unscrambler();
    Unscrambler(const Unscrambler&) = delete;
    Unscrambler& operator=(const Unscrambler&) = delete;

    // Reads the mark at the device's start, makes the keys and checks the MAC over
    // the whole file. False, with a reason, on a foreign or damaged file or a wrong
    // pass phrase. The device is left at the first ciphertext byte.
    bool open(QIODevice& device, const QString& passphrase, QString* why = nullptr);
    // The same for a whole scrambled file in memory.
    bool open(const QByteArray& file, const QString& passphrase, QString* why = nullptr);
    // Deciphers n bytes in place that stand at `offset` in the plain text.
    void apply(char* data, std::size_t n, uint64_t offset) const;
    uint64_t plainSize() const { return plainSize_; }
    bool isOpen() const { return open_; }

private:
    bool begin(const char* mark, const QString& passphrase, QString* why);
    std::array<unsigned char, 32> cipherKey_ {};
    std::array<unsigned char, 32> macKey_ {};
    std::array<unsigned char, 24> nonce_ {};
    std::array<unsigned char, 32> mac_ {};
    uint64_t plainSize_ = 0;
    bool open_ = false;
};

} // namespace kv
