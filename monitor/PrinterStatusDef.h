#ifndef MONITOR_PRINTERSTATUSDEF_H
#define MONITOR_PRINTERSTATUSDEF_H

#include "CommonDef.h"

#include <QList>
#include <QString>

#include <cstdint>

// One printer's last known state, as its status record gave it.
struct stPrinterState
{
    QString strPrinterSerialNumber;   // standard layout only
    int enCurrentStatus = 2;          // enPrinterStatus; Off-line until a record was read
    QString strFWVersion;             // standard layout only
    QString strVenderName;            // standard layout only
    QString strProductName;           // standard layout only
    int iNumberOfError = 0;           // always listErrorCode.size()
    int iNumberOfWarning = 0;         // always listWarningCode.size()
    QList<int> listErrorCode;         // enErrorStatus, record order; the first is shown
    QList<int> listWarningCode;       // enErrorStatus, record order
    QString strSupplySerialNumber;    // standard layout only
    int enSpplyType = 0;
    uint64_t dwRemainingToner = 0;    // hundredths of a percent; whole percent for the ZQ family
    uint64_t dwWasteToner = 0;
    uint64_t dwOPCRotation = 0;
    uint64_t dwNumberOfPages = 0;
    uint64_t dwNumberOfPrint = 0;
    uint64_t dwPrintDotsCount = 0;
    uint64_t dwPrinterNumOfPages = 0;
    uint64_t dwPrinterNumOfPrint = 0;
    int iFailCount = 0;               // failed polls since the state was last built
};

// One row of the shared printer list: the printer list record and its state.
struct stPrinterManager
{
    stPrinterInfo stInfo;
    stPrinterState stState;
};

#endif
