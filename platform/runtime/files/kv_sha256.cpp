#include "kv_sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace kv {

namespace {

// The digest cannot fail short of memory running out or a broken library; a hash that
// silently came out wrong would let a damaged file pass as sound, so that stops here.
void require(int ok)
{
    if (ok != 1)
        std::abort();
}

} // namespace

Sha256::Sha256()
    : ctx_(EVP_MD_CTX_new())
{
    if (!ctx_)
        std::abort();
    require(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr));
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(ctx_);
}

void Sha256::add(const char* data, size_t n)
{
    if (n > 0)
        require(EVP_DigestUpdate(ctx_, data, n));
}

QByteArray Sha256::result()
{
    QByteArray out(kBytes, '\0');
    unsigned int len = 0;
    require(EVP_DigestFinal_ex(ctx_, reinterpret_cast<unsigned char*>(out.data()), &len));
    require(len == unsigned(kBytes) ? 1 : 0);
    require(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr));
    return out;
}

} // namespace kv
