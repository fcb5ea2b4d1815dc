#ifndef CLIENT_SETTINGSPANEL_H
#define CLIENT_SETTINGSPANEL_H

// Helpers of the scan settings panel: filling a combo box from an item list
// and the resolution lists that map a row to dots per inch and back.

#include "apputils.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

class QComboBox;
class QDoubleSpinBox;

// The models whose scanners offer only 300, 600 and 1200 dpi.
extern const QStringList g_specialModels;

// Empties the box, then adds each local 8-bit string as a row.
void fill_combox(QComboBox *box, QList<QByteArray> items);

// Row of a resolution in the list in force; unknown: 3 for the standard
// list, 0 for the special one.
int _dpi_to_index(int dpi);
// Resolution of a row in the list in force; a row outside it is taken as 3
// (standard list) or 0 (special list).
int _dpi_from_index(int index);

// A size box's value as lengths travel and the profile stores them: with a
// decimal point and the box's decimals, whatever the box shows (a German
// desktop shows "8,27").
QByteArray spinBoxText(const QDoubleSpinBox *box);

// unit_convert on the panel's 8-bit texts.
QByteArray unitConvert(const QByteArray &value, int from, int to);
inline QByteArray unitConvert(int value, int from, int to)
{
    return unitConvert(QByteArray::number(value), from, to);
}

#endif
