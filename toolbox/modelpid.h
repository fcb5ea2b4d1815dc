#ifndef TOOLBOX_MODELPID_H
#define TOOLBOX_MODELPID_H

#include "CommonDef.h"

#include <QString>

// The product id that the watermark and identity pages take for a printer:
// the first row of the model table whose make-and-model name equals the
// queue's model text, letter case ignored; 0 when no row does.
inline int PidOfModelText(const QString &model)
{
    for (const stModelInfo &row : c_stModelInfoList) {
        if (model.compare(row.makeModel, Qt::CaseInsensitive) == 0)
            return row.pid;
    }
    return 0;
}

#endif
