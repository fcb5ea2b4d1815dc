#ifndef MONITOR_TRDGETPRINTERSTATUS_H
#define MONITOR_TRDGETPRINTERSTATUS_H

#include "PrinterStatusDef.h"
#include "UtilPrinterStatus.h"
#include "UtilThreadBase.h"

#include <QDateTime>
#include <QList>
#include <QMutex>

// Keeps one row of the shared printer list up to date from the printer's
// status record cfg/<queue>.dat: polls once a second, reads the record when
// it changed (always while the printer is off-line), writes the row back and
// cancels the printer's current job when it enters Canceling job.
class TrdGetPrinterStatus : public UtilThreadBase
{
    Q_OBJECT
public:
    explicit TrdGetPrinterStatus(QObject *parent = nullptr);

    void Init(int index, QList<stPrinterManager> *list, QMutex *mutex);

    static bool isZQPrinter(const QString &name);
    // 1 unchanged (not read), 0 read and parsed into the copy, -1 missing,
    // unreadable or incomplete.
    int GetPrinterStatusFile(const QString &name, bool force);
    int CheckPrinterStatus(const unsigned char *buf, unsigned long len);
    int CheckPrinterStatus_ZQ(const unsigned char *buf, unsigned long len);
    static bool CheckStatusChange(const stPrinterState &a, const stPrinterState &b);

    // True when `cancel` may be given the queue name: a name CUPS accepts
    // for a queue and that cannot be read as an option.
    static bool IsCancelableQueueName(const QString &name);

    // The worker's copy of its row (for the poll in progress).
    const stPrinterManager &PrinterManager() const { return m_stPrinterManager; }

signals:
    void SgnUpdatePrinterStatus(int index);

public slots:
    void SlotTaskStart();
    void SlotThreadQuit();

private:
    void CancelJob(const QString &queue);

    int m_iIndex = -1;
    QList<stPrinterManager> *m_pListPrinterManager = nullptr;
    QMutex *m_pMutexPrinterList = nullptr;
    stPrinterManager m_stPrinterManager;
    unsigned char m_ucRecvBuf[kStatusRecordMax] = {};
    QDateTime m_dtLastModified;
};

#endif
