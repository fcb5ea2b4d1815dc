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

// Network capabilities of the models, by a name the model text contains, for
// the network settings page; tried in order ("KR8850 Pro" before "KR8850").
struct stModelCap
{
    const char *name;
    int bits;
};
inline constexpr stModelCap models_cap_table[] = {
    {"KR8850 Pro", 0x37},
    {"KR8850", 0x37},
    {"KR7750", 0x15},
};

// --- Family tests and look-ups over the tables above ---------------------
// The programs and pages ask these rather than naming models or product ids.

// The make-and-model names of the model table in row order: the scanner
// window's ZQ model set and the settings panel's models of limited resolution.
inline QStringList ModelTableMakeModels()
{
    QStringList names;
    for (const stModelInfo &row : c_stModelInfoList)
        names << row.makeModel;
    return names;
}

// The first row of the model table whose make-and-model name equals `model`,
// letter case ignored; null when none does.
inline const stModelInfo *ModelRowOfMakeModel(const QString &model)
{
    for (const stModelInfo &row : c_stModelInfoList) {
        if (model.compare(row.makeModel, Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

// The product id that the watermark and identity pages take for a queue's
// model text: that of ModelRowOfMakeModel, 0 when no row matches.
inline int PidOfModelText(const QString &model)
{
    const stModelInfo *row = ModelRowOfMakeModel(model);
    return row ? row->pid : 0;
}

// The ZQ family by USB product id: every row of the model table is a family
// model, so the family's ids are the table's.
inline bool IsZQFamilyPid(int pid)
{
    for (const stModelInfo &row : c_stModelInfoList) {
        if (row.pid == pid)
            return true;
    }
    return false;
}

// The ZQ family by name: `name` contains an entry of ZQModelName. The scanner
// window ignores letter case, the status monitor does not.
inline bool ContainsZQModelName(const QString &name, Qt::CaseSensitivity cs)
{
    for (const QString &family : ZQModelName) {
        if (name.contains(family, cs))
            return true;
    }
    return false;
}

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
