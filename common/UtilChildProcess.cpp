#include "UtilChildProcess.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace {

constexpr int kDefaultLimitMs = 30000;
// How often a wait looks at the stop flag.
constexpr int kSliceMs = 100;
// A killed child ends at once unless the kernel holds it (a hung mount).
constexpr int kReapMs = 5000;

std::atomic<int> g_childLimitMs{kDefaultLimitMs};

}  // namespace

int ChildLimitMs()
{
    return g_childLimitMs.load();
}

void SetChildLimitForTests(int ms)
{
    g_childLimitMs.store(ms);
}

bool WaitForChild(QProcess &child, int limitMs, const std::atomic<bool> *stop)
{
    const QDeadlineTimer deadline(limitMs);
    while (child.state() != QProcess::NotRunning) {
        if ((stop && stop->load()) || deadline.hasExpired()) {
            child.kill();
            child.waitForFinished(kReapMs);
            return false;
        }
        const qint64 left = deadline.remainingTime();
        child.waitForFinished(int(qMin<qint64>(kSliceMs, qMax<qint64>(left, 1))));
    }
    return true;
}
