#include "lz5.h"

#include <cstdint>
#include <cstring>

namespace {

// Per token, by its top three bits (0-1: 16-bit offset, 2: 24-bit offset,
// 3: previous offset, 4-7: 10-bit offset whose high bits are bits 6-5):
// the literal-length field mask (also its maximum), the count of offset
// bytes, their mask, the offset's high part, and how far before the input
// end a literal-length extension stops. Tables keep the hot loop free of a
// branch on the token kind.
const uint8_t kLiteralMask[8] = {7, 7, 3, 3, 3, 3, 3, 3};
const uint8_t kOffsetBytes[8] = {2, 2, 3, 0, 1, 1, 1, 1};
const uint32_t kOffsetMask[8] = {0xFFFF, 0xFFFF, 0xFFFFFF, 0, 0xFF, 0xFF, 0xFF, 0xFF};
const uint32_t kOffsetHigh[8] = {0, 0, 0, 0, 0, 256, 512, 768};
const uint8_t kExtensionStop[8] = {7, 7, 3, 3, 3, 3, 3, 3};

// Positions and lengths are 64-bit: an extension can add 255 per input
// byte, and sums of such lengths must not wrap before they are compared.
inline int Fault(int64_t p)
{
    return int(-(p + 1));
}

inline uint32_t ReadLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Copies a match of `length` bytes from `offset` bytes back; an offset
// below the length repeats the last `offset` bytes. `room` tells whether 16
// bytes past the match's end still lie inside the output, so that whole
// units may be copied.
inline void CopyMatch(uint8_t *d, uint32_t offset, int64_t length, bool room)
{
    const uint8_t *s = d - offset;
    uint8_t *const e = d + length;
    if (room && offset >= 16) {
        // 16-byte units never overlap themselves at this distance; later
        // units read what earlier ones wrote, as the format wants.
        std::memcpy(d, s, 16);
        while ((d += 16) < e)
            std::memcpy(d, s += 16, 16);
    } else if (room && offset >= 8) {
        do {
            std::memcpy(d, s, 8);
            d += 8;
            s += 8;
        } while (d < e);
    } else if (offset == 1) {
        std::memset(d, d[-1], size_t(length));
    } else if (offset >= length) {
        std::memcpy(d, s, size_t(length));
    } else {
        while (d < e)
            *d++ = *s++;
    }
}

}  // namespace

int LZ5_decompress_safe(const char *source, char *dest, int compressedSize, int maxDecompressedSize)
{
    const int64_t n = compressedSize;
    const int64_t C = maxDecompressedSize;
    if (C == 0)
        return (n == 1 && source && source[0] == 0) ? 0 : -1;
    // A negative capacity is refused by the margins below like any small
    // one, at the first run of literals; nothing is written.
    if (n <= 0 || !source || !dest)
        return -1;

    const uint8_t *const in = reinterpret_cast<const uint8_t *>(source);
    uint8_t *const out = reinterpret_cast<uint8_t *>(dest);
    int64_t p = 0;
    int64_t q = 0;
    uint32_t previousOffset = 1;

    for (;;) {
        // Every non-last sequence stops at least 6 bytes before the input
        // end, so the token is always inside the input.
        const unsigned token = in[p++];
        const unsigned kind = token >> 5;
        const int64_t literalMax = kLiteralMask[kind];
        int64_t L = (token >> 3) & literalMax;

        if (L < literalMax && p <= n - 24 && q <= C - 40) {
            // A short run far from both buffer ends: every margin holds, and
            // one fixed unit copies it.
            std::memcpy(out + q, in + p, 8);
        } else {
            if (L == literalMax) {
                const int64_t bound = n - kExtensionStop[kind];
                unsigned s;
                do {
                    // Only the first extension byte can be missing (a token
                    // at the very end); the bound keeps later ones inside.
                    if (p >= n)
                        return Fault(p);
                    s = in[p++];
                    L += s;
                } while (s == 255 && p < bound);
            }
            // The margins of the format: a run that leaves less than 8
            // bytes of output room or 6 bytes of input must be the last one.
            if (q + L > C - 8 || p + L > n - 6) {
                if (p + L != n || q + L > C)
                    return Fault(p);
                std::memcpy(out + q, in + p, size_t(L));
                return int(q + L);
            }
            if (L <= 16 && p + 16 <= n && q + 16 <= C)
                std::memcpy(out + q, in + p, 16);
            else
                std::memcpy(out + q, in + p, size_t(L));
        }
        p += L;
        q += L;

        // At least 6 input bytes remain here, so four can be read at once.
        const uint32_t bytes = ReadLE32(in + p);
        const uint32_t offset = kind == 3 ? previousOffset
                                          : kOffsetHigh[kind] | (bytes & kOffsetMask[kind]);
        p += kOffsetBytes[kind];
        previousOffset = offset;
        // An offset of 0 has no meaning in the format; it is refused like
        // one that reaches before the start of the output.
        if (offset == 0 || offset > q)
            return Fault(p);

        // Most extended matches need one extension byte below 255: take it
        // without a branch (the byte at p is inside the input, at least
        // three remain) and fall back to the byte loop for anything else.
        int64_t M = token & 7;
        const unsigned extended = M == 7;
        const unsigned first = in[p];
        if (extended & ((first == 255) | (p > n - 5))) {
            unsigned s;
            do {
                if (p > n - 5)
                    return Fault(p);
                s = in[p++];
                M += s;
            } while (s == 255);
        } else {
            M += extended ? first : 0;
            p += extended;
        }
        M += 3;
        // The last 5 bytes of the output belong to the final literals.
        if (q + M > C - 5)
            return Fault(p);
        CopyMatch(out + q, offset, M, q + M + 16 <= C);
        q += M;
    }
}
