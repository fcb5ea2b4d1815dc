/*
 * Runs AES-128 in CBC mode over a caller's buffer, in place, through OpenSSL's EVP functions.
 * InitWithIv() has to fill the Context before the first call. Both directions share Run(), which
 * leaves the last cipher block in the Context after a successful pass, so consecutive calls act as
 * one stream.
 */
#include "aes128.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <memory>

namespace aes128 {

namespace {

struct CipherDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

bool Run(Context &ctx, std::uint8_t *buffer, size_t length, bool encrypt)
{
    // With padding off a partial block cannot be processed, and EVP takes the length as an int.
    if (length % kBlock != 0 || length > size_t(INT_MAX))
        return false;
    if (length == 0)
        return true;
    std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> cipher(EVP_CIPHER_CTX_new());
    if (!cipher
        || EVP_CipherInit_ex(cipher.get(), EVP_aes_128_cbc(), nullptr, ctx.key, ctx.iv,
                             encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(cipher.get(), 0) != 1)
        return false;
    // The next call goes on from the last cipher block, as CBC over one
    // longer buffer would.
    std::uint8_t nextIv[kBlock];
    // Decryption overwrites the buffer, so its last cipher block is saved beforehand.
    if (!encrypt)
        std::memcpy(nextIv, buffer + length - kBlock, kBlock);
    int out = 0;
    int tail = 0;
    const bool ok = EVP_CipherUpdate(cipher.get(), buffer, &out, buffer, int(length)) == 1
                    && EVP_CipherFinal_ex(cipher.get(), buffer + out, &tail) == 1
                    && size_t(out + tail) == length;
    // After a failure the old chaining value stays.
    if (ok)
        std::memcpy(ctx.iv, encrypt ? buffer + length - kBlock : nextIv, kBlock);
    return ok;
}

}  // namespace

Context::~Context()
{
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
}

void InitWithIv(Context &ctx, const std::uint8_t key[kBlock], const std::uint8_t iv[kBlock])
{
    std::memcpy(ctx.key, key, kBlock);
    std::memcpy(ctx.iv, iv, kBlock);
}

bool CbcEncryptInPlace(Context &ctx, std::uint8_t *buffer, size_t length)
{
    return Run(ctx, buffer, length, true);
}

bool CbcDecryptInPlace(Context &ctx, std::uint8_t *buffer, size_t length)
{
    return Run(ctx, buffer, length, false);
}

}  // namespace aes128
