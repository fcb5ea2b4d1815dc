#include "parallelfor.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace parallel {

namespace {

// Shared with the pool's helpers, which may start only after the loop has
// ended: a late helper finds no index left and never touches fn.
struct Loop {
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    int count = 0;
    const std::function<void(int)> *fn = nullptr;
    QMutex mutex;
    QWaitCondition finished;
    std::exception_ptr error;  // the first one; guarded by mutex
};

void Work(Loop &loop)
{
    for (;;) {
        const int i = loop.next.fetch_add(1);
        if (i >= loop.count)
            return;
        try {
            (*loop.fn)(i);
        } catch (...) {
            QMutexLocker lock(&loop.mutex);
            if (!loop.error)
                loop.error = std::current_exception();
        }
        if (loop.done.fetch_add(1) + 1 == loop.count) {
            QMutexLocker lock(&loop.mutex);
            loop.finished.wakeAll();
        }
    }
}

}  // namespace

int ThreadBudget()
{
    return std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 1, 16);
}

void For(int count, const std::function<void(int)> &fn, int workers)
{
    if (count <= 0)
        return;
    const int threads = std::min(count, workers > 0 ? std::min(workers, ThreadBudget()) : ThreadBudget());
    if (threads <= 1) {
        for (int i = 0; i < count; ++i)
            fn(i);
        return;
    }
    auto loop = std::make_shared<Loop>();
    loop->count = count;
    loop->fn = &fn;
    QThreadPool *pool = QThreadPool::globalInstance();
    for (int i = 1; i < threads; ++i)
        pool->start([loop] { Work(*loop); });
    // The caller works too, so the loop ends even when no pool thread is free.
    Work(*loop);
    QMutexLocker lock(&loop->mutex);
    while (loop->done.load() < count)
        loop->finished.wait(&loop->mutex);
    if (loop->error)
        std::rethrow_exception(loop->error);
}

void ForRows(int rows, long long pixelsPerRow, const std::function<void(int, int)> &fn)
{
    if (rows <= 0)
        return;
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    if (threads <= 1 || static_cast<long long>(rows) * pixelsPerRow < (1LL << 18) || rows < 2) {
        fn(0, rows);
        return;
    }
    const int wanted = std::min(rows, threads * 4);
    const int chunkRows = (rows + wanted - 1) / wanted;
    const int chunks = (rows + chunkRows - 1) / chunkRows;
    For(
        chunks,
        [&](int chunk) {
            const int first = chunk * chunkRows;
            fn(first, std::min(rows, first + chunkRows));
        },
        threads);
}

}  // namespace parallel
