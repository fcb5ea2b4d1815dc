#include "cscanprogressctrl.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>

int ScanPageExpectedTime(bool isZqScanner, int mode, int dpi)
{
    struct Row { int dpi; int zqColor; int zqOther; int color; int other; };
    static const Row rows[] = {
        {75, 8000, 7000, 10000, 6000},       {100, 9000, 7000, 10000, 6000},
        {150, 12000, 7000, 12000, 8000},     {200, 15000, 7000, 25000, 8000},
        {300, 20000, 7000, 80000, 12000},    {600, 72000, 14000, 400000, 100000},
        {1200, 135000, 46000, 800000, 300000},
    };
    static const Row otherResolution = {0, 12000, 7000, 80000, 12000};
    const Row* row = &otherResolution;
    for (const Row& r : rows) {
        if (r.dpi == dpi) {
            row = &r;
            break;
        }
    }
    const bool colour = mode == 2;
    if (isZqScanner)
        return colour ? row->zqColor : row->zqOther;
    return colour ? row->color : row->other;
}

CScanProgressCtrl::CScanProgressCtrl(QObject* parent)
    : QObject(parent), m_gate(new QObject), m_alive(std::make_shared<std::atomic<bool>>(true))
{
}

CScanProgressCtrl::~CScanProgressCtrl()
{
    m_alive->store(false);
    // Deleting the gate on its own thread also drops the updates queued to
    // it; from any other thread it goes through that thread's queue.
    if (m_gate->thread() == QThread::currentThread())
        delete m_gate;
    else
        m_gate->deleteLater();
}

void CScanProgressCtrl::set(int ms)
{
    qDebug() << "CScanProgressCtrl set:" << ms;
    m_expectedMs.store(ms);
}

void CScanProgressCtrl::stop()
{
    qDebug() << "CScanProgressCtrl end";
    m_stopCount.fetch_add(1);
    // Queued behind every start requested so far: tells the ticker's thread
    // which starts came before this stop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            ++m_stopsDelivered;
            if (m_timer)
                m_timer->stop();
        },
        Qt::QueuedConnection);
}

void CScanProgressCtrl::start()
{
    qDebug() << "CScanProgressCtrl start";
    const quint64 stops = m_stopCount.load();
    if (stops != m_stopsDelivered)
        return;  // a stop was issued after this start was requested
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(kStepMs);
        connect(m_timer, &QTimer::timeout, this, &CScanProgressCtrl::tick);
        // A timer must be stopped by its own thread, also when that thread
        // ends with a run going.
        connect(QThread::currentThread(), &QThread::finished, m_timer, &QTimer::stop, Qt::DirectConnection);
    }
    m_runStopCount = stops;
    m_elapsedMs = 0;
    post(0, stops);
    m_timer->start();
}

void CScanProgressCtrl::tick()
{
    if (m_stopCount.load() != m_runStopCount) {
        m_timer->stop();
        return;
    }
    m_elapsedMs += kStepMs;
    const int expected = m_expectedMs.load();
    int percent = expected > 0 ? int(m_elapsedMs * 100 / expected) : 0;
    if (percent > 99 || percent < 0)
        percent = 99;
    post(percent, m_runStopCount);
    if (percent > 98)
        m_timer->stop();
}

void CScanProgressCtrl::post(int percent, quint64 runStopCount)
{
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    QMetaObject::invokeMethod(
        m_gate,
        [this, alive, percent, runStopCount] {
            // Checked on the GUI thread, where stop() is called: an update of
            // a run that was stopped meanwhile never reaches the bar.
            if (alive->load() && m_stopCount.load() == runStopCount)
                emit sigUpdate(percent);
        },
        Qt::QueuedConnection);
}
