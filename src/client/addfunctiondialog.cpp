/*
 * Lets the user draw a rectangle on a BgWidget and reports it in page pixels. The caller sets the
 * rates before saving, because pageRect divides the overlay's selection by them. Saving emits the
 * rectangle and closes; any other way out leaves m_saved false, which the destructor then reports.
 */
#include "addfunctiondialog.h"

#include <algorithm>
#include <cmath>

#include <QDebug>
#include <QLabel>

#include "bgwidget.h"
#include "paintingwidget.h"
#include "ui_addfunctiondialog.h"

AddFunctionDialog::AddFunctionDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::AddFunctionDialog>())
{
    m_ui->setupUi(this);
    m_canvas = new BgWidget(this);
    m_canvas->setGeometry(5, 0, 271, 390);
    m_canvas->captionLabel()->hide();
    m_canvas->sizeLabel()->setGeometry(5, 370, 88, 18);
    m_canvas->paintingWidget()->show();
}

AddFunctionDialog::~AddFunctionDialog()
{
    // The signal goes out on destruction, not on closing, so a cancelled dialog reports nothing
    // until it is deleted.
    if (!m_saved)
        emit closeWithoutSave(0);
}

void AddFunctionDialog::setRates(double horizontal, double vertical)
{
    m_hRate = horizontal;
    m_vRate = vertical;
}

namespace {
// Page pixels stay well inside int so that the rectangle's own arithmetic
// (right = left + width - 1) cannot overflow.
constexpr double kPageLimit = double(1 << 29);

int toPagePixels(int canvasPixels, double rate)
{
    // At a rate of 0.5 canvas pixel 101 becomes page pixel 202; at 0.3, 100 becomes 333. The clamp
    // comes before the cast, since converting an out-of-range double to int is undefined.
    return int(std::clamp(canvasPixels / rate, -kPageLimit, kPageLimit));
}
}  // namespace

QRect AddFunctionDialog::pageRect() const
{
    // A page the caller could not measure gives no rate: nothing to cut to.
    if (!(m_hRate > 0.0) || !(m_vRate > 0.0) || !std::isfinite(m_hRate) || !std::isfinite(m_vRate))
        return QRect();
    const QRect sel = m_canvas->paintingWidget()->selection();
    return QRect(toPagePixels(sel.x(), m_hRate), toPagePixels(sel.y(), m_vRate),
                 toPagePixels(sel.width(), m_hRate), toPagePixels(sel.height(), m_vRate));
}

void AddFunctionDialog::on_AddFunction_SaveBtn_clicked()
{
    m_saved = true;
    const QRect rect = pageRect();
    qDebug() << "AddFunction rect" << rect;
    emit addFunctionDialogSaved(rect);
    close();
}

void AddFunctionDialog::on_ADDfunction_CancelBtn_clicked()
{
    close();
}
