// Scan control: the Scan button to reviewed pages. Job start, the family
// flag file, simulated progress, page intake, the error table, the
// keep-scanning box, preview scan and cancel.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "settingspanel.h"
#include "bgwidget.h"
#include "paintingwidget.h"
#include "cscanprogressctrl.h"
#include "installroot.h"
#include "previewwidget.h"
#include "vexacombobox.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QScrollBar>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The button has two jobs. While m_addingPolicy is set, a click stores the typed policy and
// returns without scanning; otherwise it starts a fresh job, dropping the pages held so far before
// the settings are collected and scan() is called.
void MainWindow::on_pb_scan_clicked()
{
    if (!m_bgWidget->paintingWidget()->isHidden())
        setParperSize();

    if (m_addingPolicy) {
        const QString name = m_policyCombo->currentText().trimmed();
        if (name.isEmpty()) {
            warn(tr("policy name is empty!"));
            return;
        }
        // Ten characters pass and eleven are refused. The check sees only the trimmed text, so a
        // "#1" added further down does not count towards the limit.
        if (name.size() >= 11) {
            warn(tr("too long to save policy name,max lenght is 10"));
            return;
        }
        const std::string key = toLocalstdString(ui->cbx_scanners->currentText().trimmed());
        const vexa::scanner_ptr entry = m_profile.get_scanner(key.c_str());
        if (!entry) {
            warn(tr("invalid scanner"));
            return;
        }
        QStringList names;
        for (const vexa::policy_ptr &policy : entry->policys) {
            if (policy)
                names.append(toLocalQString(policy->name));
        }
        QString wanted = name;
        // A typed name equal to one of the four fixed entries would be indistinguishable from it
        // in the box, so it gets "#1" first. The result is then checked against the names this
        // scanner already stores.
        if (wanted == m_picture || wanted == m_document || wanted == m_lastConfiguration || wanted == m_addPolicy)
            wanted += QStringLiteral("#1");
        wanted = recursivePolicyList(wanted, names, wanted, 0);
        auto policy = std::make_shared<vexa::policy>();
        toPolicy(policy, wanted);
        entry->policys.push_back(policy);
        m_policyCombo->policy_add(wanted);
        m_policyCombo->setEditable(false);
        m_addingPolicy = false;
        m_policyCombo->setCurrentIndex(0);
        ui->pb_scan->setText(tr("Scan"));
        return;
    }

    m_pageCounter = 1;
    ui->cbx_scanners->setEnabled(false);
    m_addingPolicy = false;
    if (ui->cbx_scanners->count() == 0)
        return;
    const std::string key = toLocalstdString(ui->cbx_scanners->currentText().trimmed());
    const vexa::scanner_ptr entry = m_profile.get_scanner(key.c_str());
    if (entry) {
        auto last = std::make_shared<vexa::policy>();
        toPolicy(last);
        entry->set_lastpolicy(last);
        // Contrast, lightness and the two background controls are usable only for a job that is
        // not mono; a mono policy greys all of them out.
        const bool tone = last->color != vexa::vexa_color_mono;
        for (QWidget *w : {static_cast<QWidget *>(ui->constractSlider), static_cast<QWidget *>(ui->constractSpinBox),
                           static_cast<QWidget *>(ui->lightnessSlider), static_cast<QWidget *>(ui->lightnessSpinBox),
                           static_cast<QWidget *>(ui->pb_changeBGAll), static_cast<QWidget *>(ui->changeBgColorCheck)})
            w->setEnabled(tone);
    }
    // The page list and the thumbnails are emptied together because they share one index:
    // m_thumbnails[i] belongs to page i, and loadPic appends a thumbnail only while the two are in
    // step.
    m_imageProcess.clearList();
    m_thumbnails.clear();
    genSettingInfo();
    scan(0);
}

// Scanning from the review page adds to the pages already there: neither list is cleared, and the
// settings collected for the last job are used again. The index -1 makes showScanResultSlot select
// the last page, so the newest one is in view afterwards.
void MainWindow::on_btn_widget_imageProcess_scan_clicked()
{
    m_selectedIndex = -1;
    scan(0);
}

bool MainWindow::ensureScanWorkFolder()
{
    // Shared like /tmp, so one user's folder does not lock out the next.
    const QByteArray dir = QFile::encodeName(InstallRoot::ScanTmpDir());
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link in this place yields false even when it
    // points to a directory.
    if (lstat(dir.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // The umask cuts the mode given to mkdir, for example 01777 to 01755 under umask 022, so the
    // chmod that follows sets the full mode. The leading 1 is the sticky bit: everyone may create
    // files here, but other ordinary users cannot delete or rename them.
    if (mkdir(dir.constData(), 01777) != 0)
        return false;
    (void)chmod(dir.constData(), 01777);
    return true;
}

// Leaves a file holding "1" for a job of the g_bIsZqScan family and no file for any other, so
// startClaimedJob has to settle the family before calling this. Failures are ignored and the job
// goes on.
void MainWindow::writeFamilyFlagFile()
{
    const QByteArray path = QFile::encodeName(InstallRoot::ScanFamilyFlagFile());
    if (!g_bIsZqScan) {
        // unlink removes a planted link itself, never its target.
        (void)unlink(path.constData());
        return;
    }
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK makes it fail at once on a
    // FIFO without a reader, where a plain open for writing would hang the window.
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return;
    struct stat st;
    // The file is emptied only after fstat has shown a regular file, which is why O_TRUNC is not
    // among the open flags. The fchmod undoes the umask so that other users can write the file
    // too.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0) {
        (void)fchmod(fd, 0666);
        (void)!::write(fd, "1", 1);
    }
    ::close(fd);
}

// Moves m_busy from Idle to Scanning in one atomic step, so a scan and an OCR run cannot both hold
// it. After true the caller must go on to startClaimedJob; the claim is given back in
// scanFinishedslot, or at once when the start fails.
bool MainWindow::claimScanner()
{
    // Busy first: the box of a running job (with its cancel button) and the
    // canvas stay as they are, so only the message is shown.
    int expected = Idle;
    if (m_sdk->isRunning() || !m_busy.compare_exchange_strong(expected, Scanning)) {
        warn(tr("Device busy"));
        // on_pb_scan_clicked has already disabled the scanner box when it gets here. If the holder
        // is not a scan, no job end will enable it again, so that is done here, but only on the
        // main page with the canvas hidden.
        if (m_busy.load() != Scanning && ui->widget_mainFrame->isVisible() && m_bgWidget->paintingWidget()->isHidden())
            ui->cbx_scanners->setEnabled(true);
        return false;
    }
    return true;
}

void MainWindow::scan(int)
{
    if (claimScanner())
        startClaimedJob();
}

// Expects m_busy to be claimed already and m_settingInfo to be filled. The order matters: family
// first, then the flag file, then StartScan, and the thread last.
void MainWindow::startClaimedJob()
{
    // The running job's family decides how its pages are read: it is set
    // only once the scanner has been claimed for this job.
    bool matched = false;
    for (const SANE_Device &device : m_devices) {
        if (QString::fromLocal8Bit(device.name) == ui->cbx_scanners->currentText()) {
            SetZqScan(QString::fromLocal8Bit(device.model));
            matched = true;
            break;
        }
    }
    // Without a match the family of the previous job would remain and loadPic would read the new
    // pages with the wrong reader.
    if (!matched)
        g_bIsZqScan = false;

    // Cleared for each job, so that dealwithErr stays silent only about a cancel asked for during
    // this one.
    m_cancelAsked = false;
    genScaningDialog();
    ui->cover_widget->show();

    ensureScanWorkFolder();
    writeFamilyFlagFile();
    const SANE_Status status =
        m_sdk->StartScan(m_settingInfo, QFile::encodeName(InstallRoot::ScanPageFilePrefix()).toStdString());
    // The scan thread is not started on this path, so the claim is released here. m_busy is Idle
    // before the signal goes out, so a slot that runs directly already finds the device free.
    if (status != SANE_STATUS_GOOD) {
        m_sdk->CancelScan();
        m_busy = Idle;
        emit callbackWasErr(status);
        return;
    }
    // The bar runs on an estimate, not on device progress: the expected time for a page depends on
    // family, colour mode and resolution, and must be set before the progress control is started.
    m_progressCtrl->set(ScanPageExpectedTime(g_bIsZqScan, m_settingInfo.mode, m_settingInfo.resolution));
    emit sigScanProgressCtrlStart();
    m_sdk->start(QThread::InheritPriority);
}

void MainWindow::genScaningDialog()
{
    initCoverWidget();
    ui->pb_coverRight_2->show();
    ui->pb_coverRight_2->setText(tr("cancel"));
    connect(ui->pb_coverRight_2, &QPushButton::clicked, this, &MainWindow::cancelScan);
    ui->cover_text_center->setText(tr("scanning..."));
    // QProgressBar replaces %p with the percentage, so the third page at 40 percent reads "page
    // 3:40%".
    ui->pgb_scanProgress->setFormat(tr("page ") + QString::number(m_pageCounter) + tr(":") + QStringLiteral("%p%"));
    ui->pgb_scanProgress->setValue(0);
    ui->pgb_scanProgress->show();
}

void MainWindow::cancelScan()
{
    // Set before CancelScan, so a cancelled status that arrives while the call is still running
    // already counts as asked for.
    m_cancelAsked = true;
    m_sdk->CancelScan();
    if (m_preview)
        initUIData();
}

void MainWindow::on_pb_mainCancel_clicked()
{
    if (QMessageBox::warning(this, tr("tip"), tr("confirm_operation"), QMessageBox::Yes | QMessageBox::No) ==
        QMessageBox::Yes)
        initUIData();
}

void MainWindow::onErrCallback(int errCode)
{
    m_progressCtrl->stop();
    emit callbackWasErr(errCode);
}

// Ends the simulated progress wherever it stands, fills the bar and passes the page on through
// loadPicSignal. With the feeder, loadPic then starts the bar again for the next page.
void MainWindow::onScanPageCompleteCallback(QString fileName, int width, int height)
{
    m_progressCtrl->stop();
    ui->pgb_scanProgress->setValue(100);
    emit loadPicSignal(fileName, width, height);
}

// Device progress is deliberately unused; slotScanProgressCtrlUpdate moves the bar from the
// estimate instead.
void MainWindow::onScanPageProgressCallback(int)
{
}

void MainWindow::onScanJobCompleteCallback()
{
    // Runs after a normal end too, not just after a cancel. The wait below must not be reached on
    // the scan thread itself, since QThread::wait returns false at once there.
    m_sdk->CancelScan();
    // The job end counts only once the scan thread has really finished, so
    // the next start never meets a thread that is still running.
    m_sdk->wait();
    emit scanFinished();
}

void MainWindow::slotScanProgressCtrlUpdate(int percent)
{
    qDebug() << "slotScanProgressCtrlUpdate:" << percent;
    ui->pgb_scanProgress->setValue(percent);
}

void MainWindow::loadPic(QString path, int width, int height)
{
    // The count follows this job's source, not whatever policy is shown now.
    if (m_settingInfo.feederEnabled != 0) {
        // The label names the page being scanned, not the one just received: once page 1 is in, it
        // shows page 2 at zero.
        ++m_pageCounter;
        ui->pgb_scanProgress->setFormat(tr("page ") + QString::number(m_pageCounter) + tr(":") +
                                        QStringLiteral("%p%"));
        ui->pgb_scanProgress->setValue(0);
        emit sigScanProgressCtrlStart();
    }
    const std::string file = QFile::encodeName(path).toStdString();
    const bool added = g_bIsZqScan ? m_imageProcess.appendRGBDataImageFromJpg(file, width, height)
                                   : m_imageProcess.appendRGBDataImage(file, width, height);
    // The page's thumbnail is made now, while the next page is being scanned,
    // so the strip at the job end does not decode every page at once.
    const int count = m_imageProcess.getImageCount();
    // Holds only if the thumbnails are exactly one behind: with the third page added, count is 3
    // and two thumbnails exist, so index 2 is drawn. In any other case showScanResultSlot makes
    // the missing ones later. A picture that cannot be made still gets an empty entry, which keeps
    // the indexes aligned.
    if (added && !m_preview && m_thumbnails.size() == count - 1) {
        QImage *picture = getShowImage(count - 1);
        m_thumbnails.append(picture ? *picture : QImage());
        m_imageProcess.endImage(picture);
    }
    if (QFileInfo::exists(path)) {
        const QString leftOver = InstallRoot::ScanPageFilePrefix() + "_" + QString::number(width) + "_" +
                                 QString::number(height) + ".rgb";
        // QFile::rename does not overwrite, so it fails when a page of the same size has already
        // left a file by that name. The original path is then recorded, so m_leftOverFiles names
        // the file where it really is. A page of 2480 by 3508 gets a name ending in
        // "_2480_3508.rgb".
        m_leftOverFiles.append(QFile::rename(path, leftOver) ? leftOver : path);
    }
}

void MainWindow::scanFinishedslot()
{
    int expected = Scanning;
    // Only Scanning is turned back to Idle, so a claim held by an OCR run is left alone, and a
    // claim already released does no harm.
    m_busy.compare_exchange_strong(expected, Idle);
    emit closeDialog();
    if (m_closeRequest) {
        // The close asked for during the job: once, now that it has ended.
        // Pages are shown first so the close offers to save them.
        m_closeRequest = false;
        m_preview = false;
        if (m_imageProcess.getImageCount() > 0)
            showScanResultSlot();
        close();
        return;
    }
    if (m_imageProcess.getImageCount() == 0) {
        ui->cbx_scanners->setEnabled(true);
        return;
    }
    // A preview is drawn at the canvas size and becomes its background instead of opening the
    // review page.
    if (m_preview) {
        const QSize size = m_bgWidget->paintingWidget()->size();
        QImage *picture = m_imageProcess.getShowImage(size.width(), size.height(), vexa::vexa_color_color);
        if (picture) {
            m_bgWidget->setBgImg(*picture);
            m_imageProcess.endImage(picture);
        }
        m_preview = false;
        m_previewShown = true;
        ui->pb_mainCancel->setEnabled(true);
        ui->pb_mainCancel->setStyleSheet(QStringLiteral("#pb_mainCancel{color:rgb(80,80,80);}"));
    } else if (m_continueOffer) {
        genKeepScaningDialog();
    } else {
        showScanResultSlot();
    }
}

void MainWindow::genKeepScaningDialog()
{
    initCoverWidget();
    m_keepScanning = true;
    ui->cover_text_center->setText(tr("Scan finished,is continue scan?"));
    ui->cover_text_bottom->setText(tr("Has been scaned ") + QString::number(m_imageProcess.getImageCount()) +
                                   tr(" pages"));
    ui->pb_coverLeft->setMinimumWidth(86);
    ui->pb_coverLeft->setText(tr("continue scan"));
    ui->pb_coverRight_1->setText(tr("save"));
    ui->pb_coverRight_2->setText(tr("finish"));
    // Continuing calls scan() directly, past the clearing in on_pb_scan_clicked, so the new pages
    // join those already held and the same settings apply.
    connect(ui->pb_coverLeft, &QPushButton::clicked, this, [this] { scan(); });
    connect(ui->pb_coverRight_1, &QPushButton::clicked, this, [this] {
        ui->cover_widget->hide();
        on_btn_widget_imageprocess_save_clicked();
    });
    connect(ui->pb_coverRight_2, &QPushButton::clicked, this, [this] {
        ui->cover_widget->hide();
        showScanResultSlot();
    });
    ui->pb_coverLeft->show();
    ui->pb_coverRight_1->show();
    ui->pb_coverRight_2->show();
    ui->cover_widget->show();
}

void MainWindow::genDealingDialog()
{
    initCoverWidget();
    ui->cover_text_center->setText(tr("dealing..."));
}

// Switches to the review page and rebuilds the whole strip from the page list, so it can be called
// again after a failed save or when the pages have changed.
void MainWindow::showScanResultSlot()
{
    m_pageCounter = 1;
    m_continueOffer = false;
    ui->widget_mainFrame->hide();
    ui->widget_imageProcess->show();

    QWidget *strip = ui->scrollAreaWidgetContents;
    // The old thumbnails are deleted at once, which also takes them out of the layout, so the new
    // ones can start from row 0 again.
    qDeleteAll(strip->findChildren<PreviewWidget *>(Qt::FindDirectChildrenOnly));
    auto *layout = qobject_cast<QGridLayout *>(strip->layout());
    if (!layout) {
        layout = new QGridLayout(strip);
        layout->setAlignment(Qt::AlignTop);
        layout->setContentsMargins(0, 5, 0, 0);
        layout->setSizeConstraint(QLayout::SetMinimumSize);
    }
    const int count = m_imageProcess.getImageCount();
    // Thumbnails are decoded once per page; a rebuild reuses them.
    if (m_thumbnails.size() > count)
        m_thumbnails.resize(count);
    // Fills only the gap: with three pages and one thumbnail, pages 1 and 2 are decoded and page 0
    // is kept.
    while (m_thumbnails.size() < count) {
        QImage *picture = getShowImage(int(m_thumbnails.size()));
        m_thumbnails.append(picture ? *picture : QImage());
        m_imageProcess.endImage(picture);
    }
    PreviewWidget *toSelect = nullptr;
    for (int i = 0; i < count; ++i) {
        auto *thumb = new PreviewWidget(strip);
        connect(thumb, &PreviewWidget::iGotClicked, this, &MainWindow::manageScrollstuff);
        connect(thumb, &PreviewWidget::iGotDClicked, this, &MainWindow::showImgDetailWidget);
        connect(this, &MainWindow::previewWidgetChanged, thumb, &PreviewWidget::someoneGotClicked);
        connect(this, &MainWindow::previewImageChanged, thumb, &PreviewWidget::setImage);
        thumb->addPicLabel(m_thumbnails[i], i);
        layout->addWidget(thumb, i, 0);
        thumb->show();
        // With no selection (-1) the last page is chosen. The widget is only remembered here and
        // selected after the loop, when the whole strip exists and is connected.
        if (m_selectedIndex == i || (m_selectedIndex == -1 && i == count - 1))
            toSelect = thumb;
    }
    if (toSelect)
        manageScrollstuff(toSelect);
}

void MainWindow::scanPreview()
{
    if (ui->cbx_scanSource->currentIndex() != 0) {
        warn(QStringLiteral("Supports Scanpreview only in Flatbed mode"));
        return;
    }
    // A refusal while a job or a search runs leaves the window as it was:
    // the running job must not end as a preview.
    if (!claimScanner())
        return;
    const auto unit = vexa::vexa_paper_unit(m_profile.config.paper_unit);
    const int w = int(unitConvert(spinBoxText(ui->spx_paperWidth), unit, vexa::vexa_unit_mm).toDouble());
    const int h = int(unitConvert(spinBoxText(ui->spx_paperHeight), unit, vexa::vexa_unit_mm).toDouble());
    // Entry 2 of the paper table is overwritten with the size typed in, in whole millimetres; the
    // fraction is cut, so 215.9 becomes 215.
    def_vexa_papers[2].first = w;
    def_vexa_papers[2].second = h;
    // The scale is in millimetres per pixel, hence the division below: 210 mm at a scale of 0.5
    // makes 420 pixels. The fallback applies while m_scaleY has no positive value.
    const double scaleY = m_scaleY > 0 ? m_scaleY : double(vexa::paper_max_height_fb) / 371.0;
    m_bgWidget->paintingWidget()->rectWithBorder().setRect(QRect(0, 0, int(std::lround(w / m_scaleX)), int(std::lround(h / scaleY))));
    m_bgWidget->paintingWidget()->show();
    m_bgWidget->changeSizeFlage(false);
    m_bgWidget->setShownSize(w, h);
    m_bgWidget->update();

    m_pageCounter = 1;
    // Set before the settings are collected: a preview leaves the page
    // list's processing settings as the last scan left them.
    m_preview = true;
    genSettingInfo();
    // These values must come after genSettingInfo so that they replace the collected ones: the
    // first resolution and the full flatbed area. A feederEnabled of 0 also keeps loadPic from
    // counting up to a next page.
    m_settingInfo.resolution = _dpi_from_index(0);
    m_settingInfo.feederEnabled = 0;
    m_settingInfo.xStart = 0;
    m_settingInfo.yStart = 0;
    m_settingInfo.xEnd = vexa::paper_max_width;
    m_settingInfo.yEnd = vexa::paper_max_height_fb;
    // Not scan(), which would try to claim again and be refused, because this preview already
    // holds the claim.
    startClaimedJob();
}

void MainWindow::warn(const QString &text)
{
    QMessageBox::warning(this, m_errorTitle, text, QMessageBox::Ok);
}

// Closes the dialog first, then resets the window if the job was a preview, and only then shows a
// message. A status that leaves the text empty, such as -1, passes without one.
void MainWindow::dealwithErr(int status)
{
    emit closeDialog();
    if (m_preview)
        initUIData();
    QString text;
    switch (status) {
    case SANE_STATUS_CANCELLED:
        // A cancel the user asked for (the Cancel button, a close) is no
        // error to report.
        if (!m_cancelAsked)
            text = tr("Operation was cancelled");
        break;
    case SANE_STATUS_DEVICE_BUSY:
        text = tr("Device busy");
        break;
    case SANE_STATUS_JAMMED:
        text = tr("Document feeder jammed");
        break;
    case SANE_STATUS_NO_DOCS:
        text = tr("feeder is out");
        break;
    case SANE_STATUS_IO_ERROR:
        text = tr("sane_start err:Error during device I/O");
        break;
    case -1:
        break;
    default:
        text = tr("unknown error") + ":" + QString::number(status);
        break;
    }
    if (!text.isEmpty())
        warn(text);
    // The scanner box is given back only on the main page with the canvas hidden; while pages are
    // under review it stays disabled.
    if (ui->widget_mainFrame->isVisible() && m_bgWidget->paintingWidget()->isHidden())
        ui->cbx_scanners->setEnabled(true);
}
