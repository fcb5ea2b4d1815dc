/*
 * Polls the printer list and keeps the shared rows in step with it. Each round reads the records,
 * builds a fresh set of rows, and under the mutex swaps them in if names or ports differ by
 * position. The signal follows once the mutex is free. Init must run before SlotTaskStart, because
 * the loop uses the list and mutex pointers unchecked.
 */
#include "TrdDeviceManage.h"

#include "UtilPrinterList.h"
#include "UtilStatusIdParser.h"

#include <QMutexLocker>

namespace {

constexpr int kListPollMs = 3000;

// Compared by index, name and port only: model, type and URI changes alone
// keep the rows (and their states) as they are.
bool SamePrinters(const QList<stPrinterInfo> &records, const QList<stPrinterManager> &rows)
{
    // Equal sizes also keep the index below valid for both lists. Order counts: rows A, B against
    // records B, A differ at index 0, so both printers start again as Off-line.
    if (records.size() != rows.size())
        return false;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).strName != rows.at(i).stInfo.strName
            || records.at(i).strPort != rows.at(i).stInfo.strPort)
            return false;
    }
    return true;
}

}  // namespace

TrdDeviceManage::TrdDeviceManage(QObject *parent)
    : UtilThreadBase(parent)
{
}

// Both pointers are borrowed, so the list and the mutex must outlive the polling loop.
void TrdDeviceManage::Init(QList<stPrinterManager> *list, QMutex *mutex)
{
    m_pListPrinterManager = list;
    m_pMutexPrinterList = mutex;
}

// The argument is ignored. The leading :: is needed because the plain name would find this member
// instead of the shared reader.
QList<stPrinterInfo> TrdDeviceManage::GetPrinterInfo(bool)
{
    // The shared reader resets each record before it reads the record's keys.
    return ::GetPrinterInfo();
}

void TrdDeviceManage::InitStPrinterInfo(stPrinterInfo &info)
{
    info.strName.clear();
    // The type is held as text, so "-1" stands in the field where the others are simply emptied.
    info.enType = QStringLiteral("-1");
    info.iConnectType = 0;
    info.strPort.clear();
    info.strURI.clear();
}

void TrdDeviceManage::InitStPrinterState(stPrinterState &state)
{
    state = stPrinterState();
    // Off-line does more than fill the field: TrdGetPrinterStatus reads the record of an Off-line
    // row even when its file time is unchanged, so a fresh row is filled from an old record too.
    state.enCurrentStatus = PRINTER_STATUS_OFFLINE;
}

QList<stPrinterManager> TrdDeviceManage::GetInitPrinterList(const QList<stPrinterInfo> &infos)
{
    stPrinterState initial;
    InitStPrinterState(initial);
    QList<stPrinterManager> rows;
    rows.reserve(infos.size());
    for (const stPrinterInfo &info : infos)
        rows.append(stPrinterManager{info, initial});
    return rows;
}

void TrdDeviceManage::SlotTaskStart()
{
    // The flag is not cleared when the loop ends, so a second start on the same object returns at
    // once.
    if (m_bRunning)
        return;
    m_bRunning = true;
    for (;;) {
        const QList<stPrinterInfo> records = GetPrinterInfo(true);
        // Built before the lock, even when it turns out not to be needed, to keep the time under
        // the mutex short for the status workers that share it.
        QList<stPrinterManager> candidates = GetInitPrinterList(records);
        bool changed = false;
        {
            QMutexLocker lock(m_pMutexPrinterList);
            if (!SamePrinters(records, *m_pListPrinterManager)) {
                *m_pListPrinterManager = std::move(candidates);
                // Remembered and signalled after the lock is released: a directly connected slot
                // that locked this non-recursive mutex would otherwise deadlock.
                changed = true;
            }
        }
        if (changed)
            emit SgnUpdatePrinterList();
        // Placed at the end, so the first round runs without delay; a true result ends the loop.
        if (WaitForSleep(kListPollMs))
            break;
    }
}

void TrdDeviceManage::SlotThreadQuit()
{
    // Sets the flag and returns without waiting. A round already under way can still replace the
    // list and emit its signal afterwards.
    m_bQuit.store(true);
}
