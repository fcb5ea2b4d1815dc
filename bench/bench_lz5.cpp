// LZ5 decoder speed: output MB/s for every block of the corpus, next to
// memcpy of the same output, and how fast garbage is refused.
// Target: at least 1.0 GB/s of output on the print.log blocks.
//
// Usage: bench_lz5 [corpus folder]   (default: the folder the build knows)

#include "lz5.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<char> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Seconds per call of `f`, repeated for at least 0.05 s; the best of 15 runs
// (the machine is shared: the best run is the one least disturbed).
template <typename F>
double SecondsPerCall(F &&f)
{
    using clock = std::chrono::steady_clock;
    double best = 1e9;
    for (int run = 0; run < 15; ++run) {
        int calls = 0;
        const auto start = clock::now();
        double elapsed = 0;
        do {
            f();
            ++calls;
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < 0.05);
        best = std::min(best, elapsed / calls);
    }
    return best;
}

volatile char g_sink;

}  // namespace

int main(int argc, char **argv)
{
    const std::string dir = argc > 1 ? argv[1] : VEXA_LZ5_CORPUS_DIR;
    std::printf("%-22s %10s %10s %12s %12s\n", "block", "in bytes", "out bytes", "LZ5 MB/s", "memcpy MB/s");
    int failures = 0;
    for (const char *source : {"print.log", "fault.log", "repeat.log", "random.bin"}) {
        const std::vector<char> expected = ReadFile(dir + "/" + source);
        for (const char *level : {"L0", "L4", "L9", "L15"}) {
            const std::string name = std::string(source) + "." + level + ".lz5";
            const std::vector<char> block = ReadFile(dir + "/" + name);
            if (block.empty() || expected.empty()) {
                std::printf("%-22s missing in %s\n", name.c_str(), dir.c_str());
                ++failures;
                continue;
            }
            std::vector<char> out(expected.size());
            std::vector<char> copy(expected.size());
            int r = 0;
            const double lz5 = SecondsPerCall([&] {
                r = LZ5_decompress_safe(block.data(), out.data(), int(block.size()), int(out.size()));
                g_sink = out[0];
            });
            if (r != int(expected.size()) || std::memcmp(out.data(), expected.data(), expected.size())) {
                std::printf("%-22s DECODE MISMATCH (%d)\n", name.c_str(), r);
                ++failures;
                continue;
            }
            const double mem = SecondsPerCall([&] {
                std::memcpy(copy.data(), expected.data(), expected.size());
                g_sink = copy[copy.size() / 2];
            });
            const double mb = double(expected.size()) / 1e6;
            std::printf("%-22s %10zu %10zu %12.0f %12.0f\n", name.c_str(), block.size(),
                        expected.size(), mb / lz5, mb / mem);
        }
    }

    // Garbage: random bytes, refused at the first impossible sequence.
    std::mt19937 random(42);
    std::vector<char> garbage(1 << 20);
    for (char &c : garbage)
        c = char(random());
    std::vector<char> out(8 * garbage.size());
    int r = 0;
    const double refuse = SecondsPerCall([&] {
        r = LZ5_decompress_safe(garbage.data(), out.data(), int(garbage.size()), int(out.size()));
    });
    std::printf("garbage 1 MiB refused with %d in %.2f us\n", r, refuse * 1e6);
    return failures ? 1 : 0;
}
