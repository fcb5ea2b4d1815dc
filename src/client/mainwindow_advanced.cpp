// The advanced settings page: paper size and unit, the image functions, the
// file name rule and the save folder, stored into the profile's settings.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "settingspanel.h"
#include "bgwidget.h"
#include "paintingwidget.h"

#include <QDebug>

#include <cmath>

// Brings the page up to date before it is used: the resolution slot runs again for the current
// row, then a selection visible on the canvas is copied into the size boxes.
void MainWindow::on_pb_advancedSettings_clicked()
{
    on_cbx_resolution_currentIndexChanged(ui->cbx_resolution->currentIndex());
    if (!m_bgWidget->paintingWidget()->isHidden())
        setParperSize();
    const double maxHeight = ui->cbx_scanSource->currentIndex() > 0 ? vexa::paper_max_height_adf
                                                                     : vexa::paper_max_height_fb;
    // A source row above 0 takes the feeder's limit. setRange also pulls a larger value already in
    // the box down to the new maximum, which clampToBed later reads as a limit in millimetres.
    ui->spx_paperHeight->setRange(0, maxHeight);
}

// Turns the selection drawn on the canvas into a paper size, for the custom row (2) only, so that
// the fixed sizes do not follow the drawing. The scales are millimetres per canvas pixel: a
// selection 134 pixels wide gives 134 * 216 / 268 = 108 mm, which is then shown in the current
// unit.
void MainWindow::setParperSize()
{
    if (ui->cbx_as_paperType->currentIndex() != 2)
        return;
    const QRect r = m_bgWidget->paintingWidget()->selection();
    const int width = int(std::lround(r.width() * m_scaleX));
    const int height = int(std::lround(r.height() * m_scaleY));
    qDebug() << "setParperSize width:" << width;
    qDebug() << "setParperSize height:" << height;
    const auto unit = vexa::vexa_paper_unit(m_paperUnit);
    ui->spx_paperWidth->setValue(unitConvert(width, vexa::vexa_unit_mm, unit).toDouble());
    ui->spx_paperHeight->setValue(unitConvert(height, vexa::vexa_unit_mm, unit).toDouble());
}

void MainWindow::on_cbx_as_paperType_currentIndexChanged(int row)
{
    // The rows index def_vexa_papers, which is kept in millimetres. Row 2 is the entry
    // saveAdvanceSetting rewrites, so choosing it again brings back the last stored custom size.
    // Row -1 leaves the values alone and locks both boxes.
    if (row >= 0 && row <= 2) {
        const auto unit = vexa::vexa_paper_unit(m_paperUnit);
        ui->spx_paperWidth->setValue(unitConvert(def_vexa_papers[row].first, vexa::vexa_unit_mm, unit).toDouble());
        ui->spx_paperHeight->setValue(unitConvert(def_vexa_papers[row].second, vexa::vexa_unit_mm, unit).toDouble());
    }
    ui->spx_paperWidth->setEnabled(row == 2);
    ui->spx_paperHeight->setEnabled(row == 2);
}

void MainWindow::on_cbx_paperUnit_currentIndexChanged(int unit)
{
    qDebug() << "FUNCTION:[MainWindow::on_cbx_paperUnit_currentIndexChanged].index=" << unit
             << "paperHeight:" << ui->spx_paperHeight->text() << "paperWidth:" << ui->spx_paperWidth->text();
    // m_paperUnit still holds the old unit here; the custom branch below needs it to convert from.
    if (unit == -1 || unit == m_paperUnit)
        return;
    const auto to = vexa::vexa_paper_unit(unit);
    QByteArray width, height;
    // The two fixed sizes restart from their millimetre text on each switch, so rounding in the
    // boxes cannot build up. A custom size may hold edits not yet stored, so it is converted from
    // what the boxes show.
    switch (ui->cbx_as_paperType->currentIndex()) {
    case 0:
        width = unitConvert("210.00", vexa::vexa_unit_mm, to);
        height = unitConvert("297.00", vexa::vexa_unit_mm, to);
        break;
    case 1:
        width = unitConvert("176.00", vexa::vexa_unit_mm, to);
        height = unitConvert("250.00", vexa::vexa_unit_mm, to);
        break;
    default: {
        const auto from = vexa::vexa_paper_unit(m_paperUnit);
        width = unitConvert(spinBoxText(ui->spx_paperWidth), from, to);
        height = unitConvert(spinBoxText(ui->spx_paperHeight), from, to);
        break;
    }
    }
    // The new unit first: the value handlers convert from it.
    m_paperUnit = unit;
    ui->spx_paperWidth->setValue(width.toDouble());
    ui->spx_paperHeight->setValue(height.toDouble());
}

namespace {

// Keeps a size box within the scan bed, whose limit is in millimetres.
void clampToBed(QDoubleSpinBox *box, double value, int unit)
{
    const auto from = vexa::vexa_paper_unit(unit);
    // The box shows the chosen unit while its maximum is a number of millimetres, so the value is
    // converted before the comparison and the limit is converted back before it is set.
    const double mm = unitConvert(QByteArray::number(value, 'g', 6), from, vexa::vexa_unit_mm).toDouble();
    qDebug() << "d:" << mm << "maximum:" << box->maximum();
    // setValue runs the value slot again with the lowered value. That ends by itself, as a spin
    // box emits nothing when its value stays the same.
    if (mm > box->maximum())
        box->setValue(unitConvert(QByteArray::number(box->maximum(), 'g', 6), vexa::vexa_unit_mm, from).toDouble());
}

}  // namespace

void MainWindow::on_spx_paperWidth_valueChanged(double value)
{
    qDebug() << "FUNCTION:[MainWindow::on_spx_paperWidth_valueChanged].width=" << value
             << " ui->cbx_paperUnit->currentIndex=" << ui->cbx_paperUnit->currentIndex();
    clampToBed(ui->spx_paperWidth, value, ui->cbx_paperUnit->currentIndex());
}

void MainWindow::on_spx_paperHeight_valueChanged(double value)
{
    qDebug() << "FUNCTION:[MainWindow::on_spx_paperHeight_valueChanged].height=" << value;
    clampToBed(ui->spx_paperHeight, value, ui->cbx_paperUnit->currentIndex());
}

void MainWindow::on_btn_asConfirm_clicked()
{
    saveAdvanceSetting();
    ui->wgt_advancedSettings->hide();
    ui->widget_mainFrame->show();
}

void MainWindow::on_btn_asCancel_clicked()
{
    initAdvancePage();
}

// Stores the defaults at once, without waiting for Confirm, and leaves the page open. With paper
// row 0 chosen first, a change of unit recomputes the boxes from 210 x 297 mm and not from a
// custom size.
void MainWindow::on_btn_asDefault_clicked()
{
    ui->txt_saveFlieName->setText(m_defaultFileRule);
    ui->txt_saveFilePath->setText(toLocalQString(vexa::get_default_vexa_scan_doucments_directory()));
    ui->cbx_as_paperType->setCurrentIndex(0);
    ui->cbx_paperUnit->setCurrentIndex(0);
    ui->ckb_useMedianBlur->setChecked(false);
    ui->ckb_useAutoRote->setChecked(false);
    ui->spx_bgFade->setValue(1);
    saveAdvanceSetting();
}

void MainWindow::saveAdvanceSetting()
{
    // This window's own profile: the class-wide pointer may name no window.
    vexa::config &config = m_profile.config;
    // An index of -1 (nothing chosen) keeps the stored unit; the paper type below follows the same
    // rule.
    const int unit = ui->cbx_paperUnit->currentIndex();
    if (unit >= 0 && unit <= 2)
        config.paper_unit = unit;
    const int type = ui->cbx_as_paperType->currentIndex();
    if (type >= 0 && type <= 2)
        config.paper_type = type;
    qDebug() << "======================================" << config.paper_type;
    // Sizes are stored in millimetres whatever unit is shown, so this has to follow the update of
    // paper_unit above.
    const auto from = vexa::vexa_paper_unit(config.paper_unit);
    config.paper_width = unitConvert(spinBoxText(ui->spx_paperWidth), from, vexa::vexa_unit_mm).toStdString();
    config.paper_height = unitConvert(spinBoxText(ui->spx_paperHeight), from, vexa::vexa_unit_mm).toStdString();
    config.use_erase_background = ui->ckb_useMedianBlur->isChecked();
    config.use_detectOrientation = ui->ckb_useAutoRote->isChecked();
    config.erase_background_value = ui->sdr_bgFade->value();
    config.file_rule = toLocalstdString(ui->txt_saveFlieName->text());
    config.save_directory = toLocalstdString(ui->txt_saveFilePath->text());
    if (ui->cbx_as_paperType->currentIndex() == 2) {
        // The paper table and the canvas take whole millimetres while the config text keeps its
        // fraction: 105.8 stays in the text but counts as 105 here.
        int w = int(QByteArray::fromStdString(config.paper_width).toDouble());
        int h = int(QByteArray::fromStdString(config.paper_height).toDouble());
        // A zero size would give an empty scan area: at least 1 mm.
        if (w < 1) {
            w = 1;
            config.paper_width = "1";
        }
        if (h < 1) {
            h = 1;
            config.paper_height = "1";
        }
        qDebug() << "i Changed:" << w << h;
        def_vexa_papers[2].first = w;
        def_vexa_papers[2].second = h;
        // Millimetres back to canvas pixels, the reverse of setParperSize: 108 / (216 / 268) + 0.5
        // is cut to 134. m_scaleY starts at 0, before a scan source has set it, so 297 / 371 is
        // used then to avoid a division by zero.
        m_bgWidget->paintingWidget()->rectWithBorder().setRect(QRect(0, 0, int(w / m_scaleX + 0.5), int(h / (m_scaleY > 0 ? m_scaleY : 297.0 / 371.0) + 0.5)));
        m_bgWidget->setShownSize(w, h);
        m_bgWidget->changeSizeFlage(false);
        m_bgWidget->update();
    }
}
