// Audit-log store speed on a database file: importing 100,000 print-log
// lines fresh and again (all duplicates), the worst line shape for the line
// parser (n "]", then "[0_", then n "x") at three sizes, then the first,
// middle and last page query and the count at 10^5 and 10^6 rows.
// Targets: at least 100,000 rows/s for both imports; the worst line of
// 2.4 MB (a 9 kB download) in at most 500 ms, and ten times that line in at
// most ten times its time (the parser is linear); every page query at most
// 20 ms at 10^6 rows.

#include "auditlog.h"
#include "installroot.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `count` print-log lines with LogIds from `first`, shaped like the
// printer's: every tag set, a Chinese user name, a file name with brackets.
void WriteLog(const std::string &path, int first, int count)
{
    std::ofstream out(path, std::ios::binary);
    for (int id = first; id < first + count; ++id) {
        out << "[0_" << id << "][1_" << 1700000000 + id << "][2_" << 1700000000 + id
            << "][3_\xe5\xbc\xa0\xe4\xb8\x89][4_PC-" << id % 17 << "][5_report (" << id % 9
            << ").pdf][6_" << id % 50 << "][7_" << id % 3 << "][8_" << id % 3 << "]\n";
    }
}

// One line of the worst shape, `n` brackets and `n` letters around its tag.
void WriteHostileLine(const std::string &path, size_t n)
{
    std::ofstream out(path, std::ios::binary);
    out << std::string(n, ']') << "[0_" << std::string(n, 'x') << "\n";
}

void HostileLines(const std::string &path)
{
    // 2.4 MB is the line a 9 kB download expanded to.
    for (size_t n : {size_t(120000), size_t(1200000), size_t(12000000)}) {
        WriteHostileLine(path, n);
        audit::logdata store("hostile");
        store.init();
        const auto start = Clock::now();
        const bool ok = store.print_append(path);
        const double s = Since(start);
        std::printf("import one worst line of %6.1f MB: %s %8.1f ms\n", (2 * n + 4) / 1e6,
                    ok ? "ok  " : "FAIL", s * 1000);
    }
}

// Median and slowest of `runs` calls, in milliseconds (the machine may be
// shared; the median is the figure, the slowest shows the noise).
struct Timing
{
    double median;
    double worst;
};

template <typename F>
Timing TimeMs(int runs, F &&f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        ms.push_back(Since(start) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void Queries(audit::logdata &store, int64_t rows)
{
    const int64_t count = store.print_count();
    std::printf("query at %lld rows (count %lld):\n", (long long)rows, (long long)count);
    const struct { const char *name; int64_t offset; } pages[] = {
        {"first page", 0},
        {"middle page", (rows / 20) * 10},
        // The slowest place: the last page still counted from the newest end.
        {"2/3 page", (rows * 2 / 30) * 10},
        {"last page", ((rows - 1) / 10) * 10}};
    for (const auto &page : pages) {
        size_t got = 0;
        const Timing t = TimeMs(21, [&] {
            audit::PrintRows result;
            store.print_query(result, page.offset, std::min<int64_t>(10, rows - page.offset));
            got = result.size();
        });
        std::printf("  %-12s offset %8lld: %2zu rows, median %7.2f ms, worst %7.2f ms\n",
                    page.name, (long long)page.offset, got, t.median, t.worst);
    }
    const Timing t = TimeMs(21, [&] { store.print_count(); });
    std::printf("  %-12s                 median %7.2f ms, worst %7.2f ms\n", "count", t.median,
                t.worst);
}

}  // namespace

int main()
{
    QTemporaryDir tmp;
    InstallRoot::SetAuditDatabaseDirsForTests({tmp.path()});
    const std::string log = tmp.filePath("print.log").toStdString();

    WriteLog(log, 1, 100000);
    {
        audit::logdata store("bench");
        store.init();
        auto start = Clock::now();
        const bool fresh = store.print_append(log);
        const double freshS = Since(start);
        start = Clock::now();
        const bool again = store.print_append(log);
        const double againS = Since(start);
        std::printf("import 100000 lines fresh:      %s %9.0f rows/s\n", fresh ? "ok  " : "FAIL",
                    100000 / freshS);
        std::printf("import 100000 lines duplicates: %s %9.0f rows/s (count %lld)\n",
                    again ? "ok  " : "FAIL", 100000 / againS, (long long)store.print_count());
        Queries(store, 100000);
    }
    HostileLines(tmp.filePath("hostile.log").toStdString());
    {
        // Grow the same table to a million rows.
        audit::logdata store("bench");
        store.init();
        WriteLog(log, 100001, 900000);
        const auto start = Clock::now();
        store.print_append(log);
        std::printf("import 900000 more lines:            %9.0f rows/s\n", 900000 / Since(start));
        Queries(store, 1000000);
    }
    return 0;
}
