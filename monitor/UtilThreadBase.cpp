/*
 * Gives a polling worker a pause that a stop request can cut short, by testing the quit flag
 * between short sleeps.
 */
#include "UtilThreadBase.h"

#include <QThread>

namespace {
constexpr int kSliceMs = 500;
}

UtilThreadBase::UtilThreadBase(QObject *parent)
    : QObject(parent)
{
}

// With ms = 1200 it sleeps 500, 500 and then 200 ms; a wait below 500 ms always runs its full
// length.
bool UtilThreadBase::WaitForSleep(int ms)
{
    if (ms >= kSliceMs) {
        if (m_bQuit.load())
            return true;
        const int slices = ms / kSliceMs;
        for (int i = 0; i < slices; ++i) {
            QThread::msleep(kSliceMs);
            if (i + 1 < slices && m_bQuit.load())
                return true;
        }
    }
    if (ms % kSliceMs > 0)
        QThread::msleep(ms % kSliceMs);
    return m_bQuit.load();
}
