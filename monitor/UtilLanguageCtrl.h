#ifndef MONITOR_UTILLANGUAGECTRL_H
#define MONITOR_UTILLANGUAGECTRL_H

#include <QString>

// The bilingual text tables, indexed by row (the enumeration value of
// UtilStatusIdParser.h) and column (0 English, 1 Chinese). Built during static
// initialisation and never written afterwards, so any thread may read them.
extern const QString c_strStatusLanguageText[13][2];
extern const QString c_strErrorDescText[50][2];
extern const QString c_strErrorSolutionText[50][2];

#endif
