// Scanner discovery: the printer-list poll on its own thread, the scanner
// search, the scanner box, the scan source rules and the family tests.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "CommonDef.h"
#include "settingspanel.h"
#include "bgwidget.h"
#include "installroot.h"
#include "vexacombobox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Searches for scanners only when the modification time of the printer list differs from the one
// last handled. That time starts as kNeverSeen, so the first readable list leads to a search.
void MainWindow::onTimer()
{
    // Poll thread: only the backend query and the atomic state are touched.
    m_pollTimer->setInterval(5000);
    const QByteArray path = QFile::encodeName(InstallRoot::PrinterListFile());
    // O_NONBLOCK keeps the poll thread from hanging in open should the path be a pipe. A list that
    // cannot be opened is simply tried again at the next tick.
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        const int64_t time = int64_t(st.st_mtime);
        int expected = Idle;
        // The time is compared first, so the busy state is taken only when there is work. If a
        // scan or an OCR run holds it, the new time is not recorded and the next tick tries again.
        if (time != m_lastPrinterListTime.load() && m_busy.compare_exchange_strong(expected, Searching)) {
            m_lastPrinterListTime = time;
            emit sigStartFindDev();
            onGetDevices();
            emit sigStopFindDev();
            m_busy = Idle;
        }
    }
    ::close(fd);
}

void MainWindow::onGetDevices()
{
    std::vector<SANE_Device> devices;
    // A failed query counts as an empty list, so it ends in the same "no scanner" path. m_devices
    // is left to onDevicesFound, because this runs on the poll thread.
    if (m_sdk->GetAllDevice(devices) != SANE_STATUS_GOOD)
        devices.clear();
    qDebug() << "vDevices.size:" << devices.size();
    emit sigDevicesFound(devices);
}

void MainWindow::onDevicesFound(std::vector<SANE_Device> devices)
{
    qDebug() << "last use scanner is " << m_lastUsedScanner;
    // Has to be set before the box is filled: box rows are indexes into m_devices, and filling the
    // box can already run the slot that opens the device of the current row.
    m_devices = std::move(devices);
    if (m_devices.empty()) {
        emit noScanneravilable();
        return;
    }
    ui->cbx_scanners->clear();
    int found = -1;
    QStringList entries;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const QString name = QString::fromLocal8Bit(m_devices[i].name);
        if (name == m_lastUsedScanner)
            found = int(i);
        const std::string key = toLocalstdString(name);
        // Registers a scanner seen for the first time, so that the text slot of the box finds a
        // profile entry for it.
        if (!m_profile.get_scanner(key.c_str())) {
            bool existed = false;
            m_profile.add_scanner(key.c_str(), existed);
            qDebug() << "no scanner add new scanner name:" << name;
        }
        entries.append(name);
    }
    ui->cbx_scanners->addItems(entries);
    // Passes the row of the last used scanner, or -1 when it is not in the list; with equal names
    // the last one wins.
    emit sigGetDevices(found);
}

void MainWindow::setTipForCombox(int index)
{
    for (int i = 0; i < ui->cbx_scanners->count(); ++i)
        ui->cbx_scanners->setItemData(i, ui->cbx_scanners->itemText(i), Qt::ToolTipRole);
    // -1 means the last used scanner has gone. Its name is cleared before the box opens, so the
    // warning comes once even if another search ends while the box is up.
    if (!m_lastUsedScanner.isEmpty() && index == -1 && !m_noScanner) {
        const QString name = m_lastUsedScanner;
        m_lastUsedScanner.clear();
        // The scanned pages stay: the user is only told.
        QMessageBox::warning(this, tr("warning"),
                             tr("scanner list was changed could not find a scanner with name：") + name +
                                 tr(",please do it again."));
    }
    ui->cbx_scanners->setCurrentIndex(index >= 0 ? index : 0);
}

void MainWindow::onStartFindDev()
{
    // A cover already shown for something else keeps its text; onStopFindDev compares the text for
    // the same reason and hides only the search cover.
    if (ui->cover_widget->isHidden()) {
        initCoverWidget();
        ui->cover_text_center->setText(tr("Find Dev......"));
        ui->cover_widget->show();
    }
}

void MainWindow::onStopFindDev()
{
    if (ui->cover_widget->isVisible() && ui->cover_text_center->text() == tr("Find Dev......"))
        ui->cover_widget->hide();
    // Reads the list onDevicesFound stored, so it must run after it. The signal may then be a
    // second one for the same search, which noAvilableScanner drops.
    if (m_devices.empty())
        emit noScanneravilable();
}

void MainWindow::noAvilableScanner()
{
    if (m_noScanner)
        return;
    // Set before the message box, whose event loop may deliver the signal again. If the user
    // refuses the close, the program goes on running.
    m_noScanner = true;
    QMessageBox::information(this, tr("no avilable scanner"), tr("please try again later"));
    // The normal close: pages still on the window are offered for saving.
    if (close())
        QCoreApplication::exit(0);
}

void MainWindow::on_cbx_scanners_currentIndexChanged(int index)
{
    // Clearing the box reports -1, which must not reach the device list.
    if (index < 0 || size_t(index) >= m_devices.size())
        return;
    m_sdk->CloseDev();
    m_sdk->OpenDev(m_devices[size_t(index)]);
    // The model decides which resolution lists on_cbx_scanSource_currentIndexChanged offers, and
    // the feeder test asks the device just opened.
    m_currentModel = QString::fromLocal8Bit(m_devices[size_t(index)].model);
    m_hasFeeder = m_sdk->IsDevHasADF();
    QString version;
    const bool ocr = m_imageProcess.getOCREnable(version);
    ui->pb_ocr->setEnabled(ocr);
    qDebug() << "is dev support adf:" << m_hasFeeder;
    qDebug() << "is dev support ocr:" << ocr << version;
}

void MainWindow::on_cbx_scanners_currentIndexChanged(const QString &text)
{
    if (ui->cbx_scanners->currentIndex() < 0)
        return;
    const std::string key = toLocalstdString(text);
    const vexa::scanner_ptr entry = m_profile.get_scanner(key.c_str());
    m_policyCombo->clear();
    // The fixed entries take rows 0 to 3, so the scanner's own policies start at row 4.
    for (int row = 0; row < 4; ++row)
        m_policyCombo->policy_insertItem(row, QString::fromLocal8Bit(m_policyList[row]));
    if (entry) {
        for (const vexa::policy_ptr &policy : entry->policys) {
            if (policy)
                m_policyCombo->policy_add(toLocalQString(policy->name));
        }
    }
    // Row 3 is chosen when the profile holds a last configuration for this scanner, otherwise row
    // 0. The box emits nothing if it already stands on that row, so the policy slot is then called
    // directly; without that the settings would stay those of the previous scanner.
    const int row = entry && entry->last ? 3 : 0;
    if (m_policyCombo->currentIndex() == row)
        on_combo_policy_indexChanged(row);
    else
        m_policyCombo->setCurrentIndex(row);
}

void MainWindow::on_cbx_scanSource_currentIndexChanged(int index)
{
    const bool zq = isZQScanner(m_currentModel);
    if (index == 0) {
        fill_combox(ui->cbx_resolution, zq ? m_zqResolutionList : m_resolutionList);
        // Millimetres per pixel of the 371 pixel high canvas. It changes with the source because
        // the feeder and the flatbed have their own maximum heights; the width scale stays the
        // same.
        m_scaleY = double(vexa::paper_max_height_fb) / 371.0;
    } else {
        fill_combox(ui->cbx_resolution, zq ? m_zqFeederResolutionList : m_feederResolutionList);
        m_scaleY = double(vexa::paper_max_height_adf) / 371.0;
    }
    m_bgWidget->setScale(m_scaleX, m_scaleY);
}

void MainWindow::SetZqScan(const QString &model)
{
    // Matches when the model text contains a ZQ name, in upper or lower case. The flag is global
    // and keeps its value until the next call.
    g_bIsZqScan = ContainsZQModelName(model, Qt::CaseInsensitive);
    qDebug() << "use zq:" << g_bIsZqScan;
}
