/*
 * Translates between the panel's controls and the values behind them. Both dpi functions ask
 * listInForce on each call, so the same row can stand for another resolution once the current
 * model changes.
 */
#include "settingspanel.h"

#include "mainwindow.h"

#include "CommonDef.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QVariant>

// The models of limited resolution: the make-and-model names of the model table.
const QStringList g_specialModels = ModelTableMakeModels();

namespace {

// Without a main window or a model name the standard list applies. The lists are static because a
// reference to them is returned.
const QList<int> &listInForce()
{
    static const QList<int> standard = {75, 100, 150, 200, 300, 600, 1200};
    static const QList<int> special = {300, 600, 1200};
    const MainWindow *window = MainWindow::getInstancePtr();
    const QString model = window ? window->currentModel() : QString();
    return !model.isEmpty() && g_specialModels.contains(model, Qt::CaseSensitive) ? special : standard;
}

}  // namespace

void fill_combox(QComboBox *box, QList<QByteArray> items)
{
    box->clear();
    for (const QByteArray &item : items)
        box->addItem(QString::fromLocal8Bit(item), QVariant());
}

int _dpi_to_index(int dpi)
{
    const QList<int> &list = listInForce();
    const qsizetype row = list.indexOf(dpi);
    if (row >= 0)
        return int(row);
    // An unknown 400 dpi gives row 3 of the standard list, which reads back as 200; in the special
    // list it gives row 0, which is 300.
    return list.size() > 3 ? 3 : 0;
}

int _dpi_from_index(int index)
{
    const QList<int> &list = listInForce();
    if (index < 0 || index >= list.size())
        index = list.size() > 3 ? 3 : 0;
    return list[index];
}

QByteArray spinBoxText(const QDoubleSpinBox *box)
{
    return QByteArray::number(box->value(), 'f', box->decimals());
}

QByteArray unitConvert(const QByteArray &value, int from, int to)
{
    return QByteArray::fromStdString(
        unit_convert(value.toStdString(), vexa::vexa_paper_unit(from), vexa::vexa_paper_unit(to)));
}
