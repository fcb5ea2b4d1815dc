#include "parallelfor.h"

#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace parallel {

namespace {

// Shared with the helpers, which may start only after the loop has ended: a
// late helper finds no index left and never touches fn.
struct Loop {
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    int count = 0;
    const std::function<void(int)> *fn = nullptr;
    std::mutex mutex;
    std::condition_variable finished;
    bool waiting = false;       // guarded by mutex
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
            std::lock_guard<std::mutex> lock(loop.mutex);
            if (!loop.error)
                loop.error = std::current_exception();
        }
        if (loop.done.fetch_add(1) + 1 == loop.count) {
            std::lock_guard<std::mutex> lock(loop.mutex);
            if (loop.waiting)
                loop.finished.notify_all();
        }
    }
}

// The helper threads of the loops. Each sleeps on a wake-up of its own and is
// handed a loop directly: one wake-up per helper and loop, where a general
// task queue takes its lock and condition for every task on both sides. At
// most the pool's size of them work at a time, nested loops included.
class Helpers
{
public:
    static Helpers &instance()
    {
        // Never destroyed: helpers may still sleep on it at exit.
        static Helpers *helpers = new Helpers;
        return *helpers;
    }

    // Hands the loop to up to `wanted` helpers while fewer than `budget` work.
    void start(const std::shared_ptr<Loop> &loop, int wanted, int budget)
    {
        int given = 0;
        const int created = m_created.load(std::memory_order_acquire);
        for (int i = 0; i < created && given < wanted; ++i) {
            Worker *worker = m_workers[size_t(i)].load(std::memory_order_acquire);
            bool idle = true;
            if (!worker->idle.compare_exchange_strong(idle, false))
                continue;
            if (!reserve(budget)) {
                worker->idle.store(true);
                return;
            }
            {
                std::lock_guard<std::mutex> lock(worker->mutex);
                worker->job = loop;
            }
            worker->wake.notify_one();
            ++given;
        }
        for (; given < wanted; ++given) {
            if (!reserve(budget))
                return;
            if (!create(loop)) {
                m_busy.fetch_sub(1);
                return;
            }
        }
    }

private:
    static constexpr int kMaxHelpers = 16;

    struct Worker {
        std::atomic<bool> idle{false};
        std::mutex mutex;
        std::condition_variable wake;
        std::shared_ptr<Loop> job;  // guarded by mutex
    };

    bool reserve(int budget)
    {
        int busy = m_busy.load();
        while (busy < budget)
            if (m_busy.compare_exchange_weak(busy, busy + 1))
                return true;
        return false;
    }

    // A new helper that starts with `loop`; false when no thread can be made.
    bool create(const std::shared_ptr<Loop> &loop)
    {
        std::lock_guard<std::mutex> lock(m_createMutex);
        const int n = m_created.load();
        if (n >= kMaxHelpers)
            return false;
        auto *worker = new Worker;
        worker->job = loop;
        try {
            std::thread([this, worker] { serve(worker); }).detach();
        } catch (const std::system_error &) {
            delete worker;
            return false;
        }
        m_workers[size_t(n)].store(worker, std::memory_order_release);
        m_created.store(n + 1, std::memory_order_release);
        return true;
    }

    void serve(Worker *worker)
    {
        for (;;) {
            std::shared_ptr<Loop> job;
            {
                std::unique_lock<std::mutex> lock(worker->mutex);
                worker->wake.wait(lock, [worker] { return worker->job != nullptr; });
                job = std::move(worker->job);
            }
            Work(*job);
            job.reset();
            m_busy.fetch_sub(1);
            worker->idle.store(true, std::memory_order_release);
        }
    }

    std::mutex m_createMutex;
    std::array<std::atomic<Worker *>, kMaxHelpers> m_workers{};
    std::atomic<int> m_created{0};
    std::atomic<int> m_busy{0};  // helpers handed a loop and not done with it
};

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
    Helpers::instance().start(loop, threads - 1, ThreadBudget());
    // The caller works too, so the loop ends even when no helper is free.
    Work(*loop);
    std::unique_lock<std::mutex> lock(loop->mutex);
    loop->waiting = true;
    loop->finished.wait(lock, [&] { return loop->done.load() >= count; });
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
