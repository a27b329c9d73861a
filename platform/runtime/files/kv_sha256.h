// SHA-256 of data given in parts, through libcrypto's digest interface (it uses the
// processor's hashing instructions where there are any).
//
//   kv::Sha256 h;
//   h.add(block, n);           // as often as needed
//   QByteArray digest = h.result();   // 32 bytes
#pragma once

#include <QByteArray>

#include <cstddef>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace kv {

class Sha256 {
public:
    static constexpr int kBytes = 32;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, size_t n);
    // The digest of everything added (32 bytes); the hash then starts again, empty.
    QByteArray result();

private:
    EVP_MD_CTX* ctx_;
};

} // namespace kv
