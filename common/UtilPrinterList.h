#ifndef COMMON_UTILPRINTERLIST_H
#define COMMON_UTILPRINTERLIST_H

#include "CommonDef.h"

#include <QList>
#include <QString>

// Reader of cfg/printerlist.ini (written by the driver's other components)
// and the PPD driver match. All functions keep their state in locals, so any
// thread may call them; none reports an error beyond its result.

// The printers in file order; empty when the file is missing or Count is not
// a positive number.
QList<stPrinterInfo> GetPrinterInfo();

// Empties the four strings and sets iConnectType to 0.
void InitStPrinterInfo(stPrinterInfo &info);

// True with the row's ids when the port text holds a urlModel of
// c_stModelInfoList_net directly followed by "?"; outputs untouched otherwise.
bool GetPrinterVidPid(QString port, int &vid, int &pid);

// The suite's name check for a queue name that becomes part of a file name
// (PPD, status record, watermark file): empty, ".", "..", a "/", NUL or
// any control character is refused, so the name cannot step out of its folder.
bool IsSafeQueueName(const QString &queueName);

// True when the queue's PPD file has a *ModelName line naming a model of
// c_stModelInfoList; model then holds the name as the file writes it.
bool CheckDriverMatch(QString queueName, QString &model);

#endif
