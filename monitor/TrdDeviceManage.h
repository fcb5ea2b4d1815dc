#ifndef MONITOR_TRDDEVICEMANAGE_H
#define MONITOR_TRDDEVICEMANAGE_H

#include "PrinterStatusDef.h"
#include "UtilThreadBase.h"

#include <QList>
#include <QMutex>

// The printer list worker: re-reads cfg/printerlist.ini every 3 s and, when
// the printers (names and ports, by index) differ from the shared list,
// replaces the whole list with fresh Off-line rows and tells the window.
class TrdDeviceManage : public UtilThreadBase
{
    Q_OBJECT
public:
    explicit TrdDeviceManage(QObject *parent = nullptr);

    void Init(QList<stPrinterManager> *list, QMutex *mutex);

    QList<stPrinterInfo> GetPrinterInfo(bool);
    static void InitStPrinterInfo(stPrinterInfo &info);
    static void InitStPrinterState(stPrinterState &state);
    static QList<stPrinterManager> GetInitPrinterList(const QList<stPrinterInfo> &infos);

signals:
    void SgnUpdatePrinterList();

public slots:
    void SlotTaskStart();
    void SlotThreadQuit();

private:
    QList<stPrinterManager> *m_pListPrinterManager = nullptr;
    QMutex *m_pMutexPrinterList = nullptr;
};

#endif
