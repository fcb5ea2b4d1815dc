// The scan settings panel and the scan policies: how the controls depend on
// one another, the panel turned into a job's settings and the page list's
// processing settings, and policies shown, written, chosen and removed.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "settingspanel.h"
#include "bgwidget.h"
#include "paintingwidget.h"
#include "vexacombobox.h"

#include <QDebug>
#include <QMessageBox>

#include <cmath>

// Ticks and locks the stream of the chosen mode, clears the others and frees only the poorer ones.
// Row 1 leaves colour clear and locked, gray ticked and locked, mono clear but free. A combo box
// reports row -1 when it is emptied, as fill_combox does, and that leaves the boxes alone.
void MainWindow::on_cbx_colorFormat_currentIndexChanged(int kind)
{
    if (kind < 0 || kind > 2)
        return;
    QCheckBox *boxes[3] = {ui->ckb_colorOut, ui->ckb_grayOut, ui->ckb_monoOut};
    // The stream of the chosen mode is always written; only poorer ones can be added.
    for (int i = 0; i < 3; ++i) {
        boxes[i]->setEnabled(i > kind);
        boxes[i]->setChecked(i == kind);
    }
}

// The row is compared with the image format values themselves, so the rows of cbx_saveType must
// keep the order of that enum.
void MainWindow::on_cbx_saveType_currentIndexChanged(int kind)
{
    const bool lossy = kind == vexa::vexa_image_jpg || kind == vexa::vexa_image_tif ||
                       kind == vexa::vexa_image_pdf || kind == vexa::vexa_image_ofd;
    // Goes back to row 0 before the box is locked, since toPolicy and genSettingInfo read the
    // quality even from a disabled box.
    if (!lossy)
        ui->cbx_quality->setCurrentIndex(0);
    ui->cbx_quality->setEnabled(lossy);
}

// Goes by row, not by dpi: row 2 is 150 dpi in the standard list of _dpi_from_index and 1200 in
// the special one.
void MainWindow::on_cbx_resolution_currentIndexChanged(int row)
{
    // Text orientation detection is offered from the third resolution row on.
    if (row >= 2) {
        ui->ckb_useAutoRote->setEnabled(true);
    } else {
        ui->ckb_useAutoRote->setEnabled(false);
        // Unticked as well as disabled, because genSettingInfo looks only at the tick.
        ui->ckb_useAutoRote->setChecked(false);
    }
}

// Draws on two sources: resolution, colour, image format and paper source come from the scanner's
// last policy, while quality, extra streams, blur, orientation and paper size are read from the
// panel. A panel change therefore reaches the first group only once it is written to that policy.
void MainWindow::genSettingInfo()
{
    const vexa::policy_ptr policy = getLastPolicy();
    // Run by hand so that the orientation box fits the current row before its tick is read below.
    on_cbx_resolution_currentIndexChanged(ui->cbx_resolution->currentIndex());
    m_settingInfo.xStart = 0;
    m_settingInfo.yStart = 0;
    // Without a policy only the start corner and the mode are set; the other fields of
    // m_settingInfo keep what they held.
    if (!policy) {
        // No scanner entry: the panel's colour still decides the scan mode.
        m_settingInfo.mode = ui->cbx_colorFormat->currentIndex() == vexa::vexa_color_color ? 2 : 1;
        return;
    }
    // A preview leaves the page list's processing settings as they were.
    if (!m_preview) {
        m_imageProcess.setColorFormat(vexa::vexa_color_format(policy->color));
        m_imageProcess.setImageFormat(vexa::vexa_image_format(policy->image));
        const int type = ui->cbx_saveType->currentIndex();
        // True for the three formats that can hold several pages in one file, judged by the
        // panel's row and not by policy->image.
        m_continueOffer = type == vexa::vexa_image_tif || type == vexa::vexa_image_pdf || type == vexa::vexa_image_ofd;
        // A negative dpi becomes 0 here; cast directly it would wrap to a huge unsigned number.
        m_imageProcess.setDPI(unsigned(std::max(policy->dpi, 0)));
        QString quality = ui->cbx_quality->currentText();
        // The text "80%" gives 80; a text that is not a number gives 0.
        quality.remove('%');
        m_imageProcess.setQuality(quality.trimmed().toInt());
        m_imageProcess.setMultiColorOutGray(ui->ckb_grayOut->isChecked());
        m_imageProcess.setMultiColorOutMono(ui->ckb_monoOut->isChecked());
        m_imageProcess.setMultiColorOutColor(ui->ckb_colorOut->isChecked());
        m_imageProcess.setMedianBlur(ui->ckb_useMedianBlur->isChecked(), ui->spx_bgFade->value());
        m_imageProcess.setDetectOrientation(ui->ckb_useAutoRote->isChecked());
    }
    int paper = ui->cbx_as_paperType->currentIndex();
    if (paper < 0 || paper > 2)
        paper = 0;  // a row out of range counts as A4
    // With the start corner at 0, 0 the paper's pair serves as the end corner; a shown preview
    // replaces all four values with the selection.
    m_settingInfo.xEnd = def_vexa_papers[paper].first;
    m_settingInfo.yEnd = def_vexa_papers[paper].second;
    if (m_previewShown) {
        const QRect r = m_bgWidget->paintingWidget()->selection();
        // Widget pixels are scaled to scan coordinates and rounded to the nearest whole number,
        // halves away from zero: x = 15 at a scale of 2.5 is 37.5 and gives 38. The end corner
        // uses right() and bottom(), the last pixels inside the selection.
        m_settingInfo.xStart = int(std::lround(r.x() * m_scaleX));
        m_settingInfo.yStart = int(std::lround(r.y() * m_scaleY));
        m_settingInfo.xEnd = int(std::lround(r.right() * m_scaleX));
        m_settingInfo.yEnd = int(std::lround(r.bottom() * m_scaleY));
    }
    m_settingInfo.resolution = policy->dpi;
    m_settingInfo.feederEnabled = uint8_t(policy->category);
    // Gray and mono both give mode 1, the same rule as in the branch without a policy.
    m_settingInfo.mode = policy->color == vexa::vexa_color_color ? 2 : 1;
    m_settingInfo.opt5 = 3;
    m_settingInfo.opt6 = 3;
    qDebug() << "genSettingInfo() complete";
    qDebug() << "info.xStart=" << m_settingInfo.xStart << "info.yStart=" << m_settingInfo.yStart
             << "info.xEnd=" << m_settingInfo.xEnd << "info.yEnd=" << m_settingInfo.yEnd
             << "info.resolution=" << m_settingInfo.resolution << "info.feederEnabled=" << m_settingInfo.feederEnabled
             << ui->cbx_scanSource->currentText();
    m_lastUsedScanner = ui->cbx_scanners->currentText();
    ui->pb_ocr->hide();
    ui->pb_changeBGAll->hide();
    ui->pb_ElimBorder->hide();
    ui->changeBgColor_label->hide();
    ui->changeBgColorCheck->hide();
}

// Shows a policy on the panel; policy must not be null and m_sourceList needs at least one entry.
// Lists are filled before rows are chosen, because filling empties a box and loses its row.
void MainWindow::setPolicy(vexa::policy_ptr policy)
{
    if (m_hasFeeder)
        fill_combox(ui->cbx_scanSource, m_sourceList);
    else
        fill_combox(ui->cbx_scanSource, {m_sourceList[0]});
    fill_combox(ui->cbx_saveType, m_formatList);
    fill_combox(ui->cbx_quality, m_qualityList);
    // A source the box does not offer selects nothing: category 1 with a single row gives -1.
    ui->cbx_scanSource->setCurrentIndex(policy->category < ui->cbx_scanSource->count() ? policy->category : -1);
    // Chosen before the quality, because the save type's handler can put the quality back to row
    // 0.
    ui->cbx_saveType->setCurrentIndex(policy->image);
    ui->cbx_quality->setCurrentIndex(policy->quality);
    fill_combox(ui->cbx_colorFormat, m_colorList);
    // Chosen before the three stream boxes, because the colour handler rewrites all of them and
    // would wipe the policy's extra streams.
    ui->cbx_colorFormat->setCurrentIndex(policy->color);
    ui->ckb_colorOut->setChecked(policy->muilt_out_stream_color);
    ui->ckb_grayOut->setChecked(policy->muilt_out_stream_gray);
    ui->ckb_monoOut->setChecked(policy->muilt_out_stream_mono);
    // Ticks the chosen mode's own stream even if the policy has it off, which keeps the rule of
    // the colour handler.
    QCheckBox *own[3] = {ui->ckb_colorOut, ui->ckb_grayOut, ui->ckb_monoOut};
    const int colour = ui->cbx_colorFormat->currentIndex();
    if (colour >= 0 && colour < 3)
        own[colour]->setChecked(true);
    // For example, 1200 dpi is row 6 of the standard list; a box with five rows then shows row 4.
    // An empty box ends at -1, no selection.
    int row = _dpi_to_index(policy->dpi);
    // A resolution past the rows shown takes the highest row offered.
    if (row >= ui->cbx_resolution->count())
        row = ui->cbx_resolution->count() - 1;
    ui->cbx_resolution->setCurrentIndex(row);
}

// The reverse of setPolicy: rows are stored as they stand. Only a null name falls back to the text
// of the policy box; an empty string that is not null is stored as the name.
void MainWindow::toPolicy(vexa::policy_ptr policy, const QString &name)
{
    policy->name = toLocalstdString(name.isNull() ? m_policyCombo->currentText() : name);
    // Stored as dpi, since a row's meaning depends on the model: row 0 is 75 or 300.
    policy->dpi = _dpi_from_index(ui->cbx_resolution->currentIndex());
    policy->color = ui->cbx_colorFormat->currentIndex();
    policy->quality = ui->cbx_quality->currentIndex();
    policy->category = ui->cbx_scanSource->currentIndex();
    policy->image = ui->cbx_saveType->currentIndex();
    policy->muilt_out_stream_color = ui->ckb_colorOut->isChecked();
    policy->muilt_out_stream_gray = ui->ckb_grayOut->isChecked();
    policy->muilt_out_stream_mono = ui->ckb_monoOut->isChecked();
    qDebug() << "ptr->name:" << m_policyCombo->currentText() << toLocalQString(policy->name);
}

// Null both when the profile has no entry for the current scanner and when that entry has no last
// policy, so callers must test the result.
vexa::policy_ptr MainWindow::getLastPolicy()
{
    const std::string key = toLocalstdString(ui->cbx_scanners->currentText());
    const vexa::scanner_ptr entry = m_profile.get_scanner(key.c_str());
    return entry ? entry->last : vexa::policy_ptr();
}

// Rows 0 and 1 are built-in policies, row 2 starts a new one, row 3 is the last one used, and rows
// from 4 on are looked up by name.
void MainWindow::on_combo_policy_indexChanged(int index)
{
    qDebug() << "into on_policycombo_indexChanged,currentIndex:" << index;
    // Row 2 reported again while a name is being typed is ignored, so the entry is not started
    // over.
    if (m_addingPolicy && index == 2) {
        qDebug() << "return";
        return;
    }
    if (index < 0)
        return;
    // The ordinary state is restored first; of the rows below, only row 2 changes it again.
    ui->pb_scan->setText(tr("Scan"));
    m_policyCombo->setEditable(false);
    const std::string key = toLocalstdString(ui->cbx_scanners->currentText());
    const vexa::scanner_ptr entry = m_profile.get_scanner(key.c_str());
    if (!entry)
        return;
    vexa::policy_ptr policy;
    switch (index) {
    case 0:
        policy = vexa::scanner::get_def_policy(vexa::vexa_policy_type(0));
        break;
    case 1:
        policy = vexa::scanner::get_def_policy(vexa::vexa_policy_type(1));
        break;
    case 2:
        ui->pb_scan->setText(tr("Save"));
        m_policyCombo->setEditable(true);
        m_addingPolicy = true;
        // Returns before m_addingPolicy is cleared and without touching the panel, so the new
        // policy starts from the settings on show.
        return;
    case 3:
        // A scanner without a last policy gets the first built-in one.
        policy = entry->last ? entry->last : vexa::scanner::get_def_policy(vexa::vexa_policy_type(0));
        break;
    default:
        policy = entry->get_policy(toLocalstdString(m_policyCombo->itemText(index)).c_str());
        break;
    }
    m_addingPolicy = false;
    // A name the scanner entry does not know gives null, and the panel stays as it is.
    if (policy)
        setPolicy(policy);
}

// Rows 0 to 2 are fixed and never removed. item is used at once, so it must not be null.
void MainWindow::removePolicy(VexaCombBoxItem *item)
{
    const int row = item->getIndex();
    qDebug() << "enter removePolicy(index:" << row << ")";
    if (row <= 2)
        return;
    const std::string key = toLocalstdString(ui->cbx_scanners->currentText());
    const vexa::scanner_ptr entry = m_profile.get_scanner(key.c_str());
    if (!entry) {
        QMessageBox::warning(this, QStringLiteral("err"), QStringLiteral("invalid scanner"), QMessageBox::Ok);
        return;
    }
    // The profile comes first: the row leaves the box only if the policy was really removed, which
    // keeps the two in step.
    if (entry->remove_policy(toLocalstdString(item->getName()).c_str())) {
        m_policyCombo->removeItem(item);
        qDebug() << "item been removerd chenge index to 0";
        m_policyCombo->setCurrentIndex(0);
    }
    qDebug() << "removePolicy finish";
}

// Finds a free name by trying base#1, base#2 and so on. With "A" and "A#1" taken, the call ("A",
// names, "A", 0) tries A, then A#1, and returns A#2. Each try checks the whole list again, and the
// rising number ends the search because the list is finite.
QString MainWindow::recursivePolicyList(QString name, QStringList names, QString base, int n)
{
    qDebug() << "policyName:" << name;
    for (const QString &taken : names) {
        qDebug() << "ptrName:" << taken;
        if (taken == name)
            return recursivePolicyList(base + "#" + QString::number(n + 1), names, base, n + 1);
    }
    return name;
}
