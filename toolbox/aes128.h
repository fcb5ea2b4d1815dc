#ifndef TOOLBOX_AES128_H
#define TOOLBOX_AES128_H

#include <cstddef>
#include <cstdint>

// AES-128 in CBC mode without padding, in place, over whole 16-byte blocks:
// a context made from a key and an initialisation vector, then buffers
// encrypted or decrypted where they lie. Successive calls chain, as one
// long buffer would. The cipher is OpenSSL's.
namespace aes128 {

constexpr size_t kBlock = 16;

struct Context
{
    std::uint8_t key[kBlock];
    std::uint8_t iv[kBlock];

    Context() = default;
    ~Context();   // wipes key and vector
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
};

void InitWithIv(Context &ctx, const std::uint8_t key[kBlock], const std::uint8_t iv[kBlock]);
// False when `length` is not a multiple of 16 or the cipher fails; the
// buffer is then not to be used.
bool CbcEncryptInPlace(Context &ctx, std::uint8_t *buffer, size_t length);
bool CbcDecryptInPlace(Context &ctx, std::uint8_t *buffer, size_t length);

}  // namespace aes128

#endif
