#ifndef BENCH_CHILDUSAGE_H
#define BENCH_CHILDUSAGE_H

// A whole program run timed from outside, as the kernel accounts for it:
// user and system CPU seconds, wall seconds and peak resident memory of the
// child (wait4), its output thrown away. Several runs of each program in
// turn, so a drift of the machine's speed touches them alike; medians quoted.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

extern char **environ;

struct ChildUsage {
    double user = 0;
    double sys = 0;
    double wall = 0;
    double peakMB = 0;
    bool ok = false;
};

inline ChildUsage RunChild(const QStringList &command)
{
    ChildUsage usage;
    std::vector<QByteArray> args;
    for (const QString &arg : command)
        args.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return usage;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid)
        return usage;
    timespec t1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    usage.user = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
    usage.sys = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6;
    usage.wall = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
    usage.peakMB = double(ru.ru_maxrss) / 1024.0;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return usage;
}

// The median of each figure over the runs.
inline ChildUsage MedianUsage(std::vector<ChildUsage> runs)
{
    ChildUsage m;
    if (runs.empty())
        return m;
    auto median = [&](double ChildUsage::*field) {
        std::vector<double> v;
        for (const ChildUsage &r : runs)
            v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    m.user = median(&ChildUsage::user);
    m.sys = median(&ChildUsage::sys);
    m.wall = median(&ChildUsage::wall);
    m.peakMB = median(&ChildUsage::peakMB);
    m.ok = std::all_of(runs.begin(), runs.end(), [](const ChildUsage &r) { return r.ok; });
    return m;
}

// One line: user, sys (and its share of the CPU time), wall, peak.
inline void PrintUsage(const char *who, const ChildUsage &u)
{
    const double cpu = u.user + u.sys;
    std::printf("  %-40s user %6.2f s  sys %5.2f s (%4.1f %% of cpu)  wall %6.2f s  peak %5.0f MB%s\n", who, u.user,
                u.sys, cpu > 0 ? 100.0 * u.sys / cpu : 0.0, u.wall, u.peakMB, u.ok ? "" : "  FAILED");
}

// A guest whose free memory goes back to its host (a balloon device with
// free page reporting) has its fresh memory backed by the host again on first
// touch, at a fraction of the usual speed: then a short program's system time
// is mostly that, and the figure says more about the machine than about the
// program. Said beside the figures so the two can be told apart.
inline void PrintMemoryReturn()
{
    auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    };
    constexpr int kBalloonDevice = 5, kReportingFeature = 5;
    bool reporting = false;
    for (const QString &device : QDir(QStringLiteral("/sys/bus/virtio/devices")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString at = QStringLiteral("/sys/bus/virtio/devices/") + device;
        const QByteArray features = read(at + QStringLiteral("/features"));
        reporting |= read(at + QStringLiteral("/device")).toInt(nullptr, 16) == kBalloonDevice &&
                     features.size() > kReportingFeature && features[kReportingFeature] == '1';
    }
    const QByteArray order = read(QStringLiteral("/sys/module/page_reporting/parameters/page_reporting_order"));
    // Blocks larger than the kernel's largest are never reported.
    if (!reporting || order.isEmpty() || order.toInt() > 10)
        return;
    std::printf(" This machine hands free memory back to its host in blocks of %d kB (free page reporting): memory "
                "that lies free for a moment goes back, and touching it again costs several times as much.\n",
                4 << order.toInt());
}

#endif
