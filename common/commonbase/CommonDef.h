#ifndef COMMON_COMMONDEF_H
#define COMMON_COMMONDEF_H

#include <QList>
#include <QString>
#include <QStringList>

// One supported printer model.
struct stModelInfo
{
    QString urlModel;   // the model, URL-encoded, as it stands in a CUPS device URI
    QString makeModel;  // the PPD file's *ModelName text
    QString ppdFile;    // the PPD file name
    int vid;            // USB vendor id
    int pid;            // USB product id
};

// The model table: row order matters, look-ups take the first matching row.
// Inline variables give every program one shared, read-only instance.
inline const stModelInfo c_stModelInfoList[2] = {
    {QStringLiteral("KR8850%20Pro"), QStringLiteral("Telmor KR8850 Pro"),
     QStringLiteral("Telmor_KR8850Pro.ppd"), 0x300E, 0x30A1},
    {QStringLiteral("KR7750"), QStringLiteral("Telmor KR7750"),
     QStringLiteral("Telmor_KR7750.ppd"), 0x300E, 0x30A2},
};

// The same rows, kept as a separate table for the lookup by device URI / port text.
inline const stModelInfo c_stModelInfoList_net[2] = {
    {QStringLiteral("KR8850%20Pro"), QStringLiteral("Telmor KR8850 Pro"),
     QStringLiteral("Telmor_KR8850Pro.ppd"), 0x300E, 0x30A1},
    {QStringLiteral("KR7750"), QStringLiteral("Telmor KR7750"),
     QStringLiteral("Telmor_KR7750.ppd"), 0x300E, 0x30A2},
};

// Names of the ZQ printer family, in the order the family tests walk them.
inline const QStringList ZQModelName = {
    QStringLiteral("KR8850 Pro"),
    QStringLiteral("KR8850-Pro"),
    QStringLiteral("KR7750"),
};

// One installed printer queue as the printer list describes it.
struct stPrinterInfo
{
    QString strName;       // CUPS queue name (key Name)
    QString enType;        // model text (key Model)
    int iConnectType = 0;  // 1 USB, 2 network, 0 unset (key ConnectType)
    QString strPort;       // USB: URI model part + query with "serial"; network: IPv4 address (key Port)
    QString strURI;        // the whole device URI (key URI)
};

#endif
