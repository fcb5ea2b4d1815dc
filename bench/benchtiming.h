#ifndef BENCH_BENCHTIMING_H
#define BENCH_BENCHTIMING_H

// The best of `runs` timed runs, in milliseconds; `prepare` runs untimed
// before each one (a fresh copy of the page, a new scale).

#include <QElapsedTimer>

#include <algorithm>
#include <functional>

inline double BestOf(int runs, const std::function<void()> &prepare, const std::function<void()> &run)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

#endif
