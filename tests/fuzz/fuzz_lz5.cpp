// The LZ5 block decoder over arbitrary bytes. The first two input bytes give
// the capacity (little-endian, up to 64 KiB); the rest is the block. Both
// buffers are allocated at exactly their size, so AddressSanitizer sees any
// access outside them. A block that decodes must decode the same again with
// more room.
#include "lz5.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize)
{
    if (inputSize < 2)
        return 0;
    const int capacity = int(input[0]) | (int(input[1]) << 8);
    const size_t n = inputSize - 2;
    std::unique_ptr<char[]> block(new char[n ? n : 1]);
    std::memcpy(block.get(), input + 2, n);
    std::unique_ptr<char[]> out(new char[capacity ? size_t(capacity) : 1]);

    const int r = LZ5_decompress_safe(block.get(), out.get(), int(n), capacity);
    if (r > capacity || r < -(int(n) + 1))
        std::abort();
    if (r > 0) {
        const int wider = capacity + 64;
        std::unique_ptr<char[]> again(new char[size_t(wider)]);
        if (LZ5_decompress_safe(block.get(), again.get(), int(n), wider) != r ||
            std::memcmp(out.get(), again.get(), size_t(r)) != 0)
            std::abort();
    }
    return 0;
}
