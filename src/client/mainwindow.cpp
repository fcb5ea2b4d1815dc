// Life cycle of the main window: construction, the shared files, the start
// state, the cover, the close request and the teardown.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "CommonDef.h"
#include "appstartup.h"
#include "settingspanel.h"
#include "bgwidget.h"
#include "paintingwidget.h"
#include "cscanprogressctrl.h"
#include "installroot.h"
#include "vexacombobox.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool g_bIsZqScan = false;

namespace {

// The one living window: set at the start of the constructor and cleared early in the destructor,
// so getInstancePtr() and getConfig() return null outside that span.
MainWindow *s_instance = nullptr;

// Read and write for everyone (0666). shareFile applies it again with fchmod because the umask
// trims the mode given to open(): with a umask of 022 a new file would start as 0644.
constexpr mode_t kSharedFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

QByteArray translated(const char *text)
{
    return QCoreApplication::translate("QObject", text).toLocal8Bit();
}

// Opens a shared file without following a link, creating it when missing;
// -1 for anything that is not a regular file or cannot be opened.
int openSharedFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL separates a file created here from one that was already there. A symbolic link at
    // this path also fails with EEXIST, and the second open then refuses it through O_NOFOLLOW.
    int fd = open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSharedFileMode);
    if (fd < 0 && errno == EEXIST) {
        // Another user's file may not be writable for us; reading is enough
        // to change its mode through the descriptor, and O_NONBLOCK keeps a
        // planted FIFO from hanging the open.
        fd = open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0)
        return -1;
    // The type is checked on the open descriptor rather than on the path, so the file examined is
    // the very one whose mode is changed later, even if the path is replaced in between.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A change the system refuses (another user's file) is ignored.
void shareFile(const QString &path)
{
    // Also creates the file when it is missing, so each path passed in exists afterwards unless
    // the open failed.
    const int fd = openSharedFile(path);
    if (fd < 0)
        return;
    (void)fchmod(fd, kSharedFileMode);
    ::close(fd);
}

}  // namespace

MainWindowFileDialogs &MainWindow::fileDialogs()
{
    static MainWindowFileDialogs dialogs;
    return dialogs;
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    s_instance = this;
    qRegisterMetaType<std::vector<SANE_Device>>("std::vector<SANE_Device>");

    m_formatList = {"JPG", "PNG", "BMP", "TIF", "PDF", "OFD"};
    m_resolutionList = {"75 dpi", "100 dpi", "150 dpi", "200 dpi", "300 dpi", "600 dpi", "1200 dpi"};
    m_feederResolutionList = {"75 dpi", "100 dpi", "150 dpi", "200 dpi", "300 dpi", "600 dpi"};
    m_zqResolutionList = {"300 dpi", "600 dpi", "1200 dpi"};
    m_zqFeederResolutionList = {"300 dpi", "600 dpi"};
    m_colorList = {translated("Color"), translated("Gray"), translated("Mono")};
    m_sourceList = {translated("Flatbed"), translated("ADF"), translated("Auto")};
    m_policyList = {translated("Picture"), translated("Document"), translated("add policy"),
                    translated("Last configuration (default)")};
    m_paperList = {"A4", "B5", translated("Custom")};
    m_unitList = {"mm", "cm", "inch"};
    m_qualityList = {"100%", "90%", "80%", "70%", "60%", "50%"};
    m_defaultFileRule = QStringLiteral("telmor_%datetime%");
    m_picture = QCoreApplication::translate("QObject", "Picture");
    m_document = QCoreApplication::translate("QObject", "Document");
    m_addPolicy = QCoreApplication::translate("QObject", "add policy");
    m_lastConfiguration = QCoreApplication::translate("QObject", "Last configuration (default)");
    m_custom = QCoreApplication::translate("QObject", "Custom");
    m_saveSuccess = tr("save success");
    m_saveFail = tr("save faile");
    m_scanFail = tr("scan faile");
    m_errorTitle = tr("ERROR");

    ui = new Ui::MainWindow;
    ui->setupUi(this);
    // Index slot first (connected by name in setupUi), then the text one.
    connect(ui->cbx_scanners, &QComboBox::currentIndexChanged, this,
            [this](int) { on_cbx_scanners_currentIndexChanged(ui->cbx_scanners->currentText()); });

    // The SDK object has to exist before initUI, which connects its signals in initSignalAndSlot.
    initVexasdk();
    initUI();

    m_pollThread = new QThread(this);
    // Created without a parent because moveToThread refuses an object that has one; the destructor
    // therefore deletes it by hand. The same holds for the progress ticker below.
    m_pollTimer = new QTimer;
    m_pollTimer->moveToThread(m_pollThread);
    // Interval 0 fires each time the poll thread's event loop has handled its pending events, so
    // onTimer is called again and again without a fixed pause.
    m_pollTimer->setInterval(0);
    // A timer can be started only from the thread it lives in, so the start hangs on the thread's
    // started signal instead of being called here.
    connect(m_pollThread, &QThread::started, m_pollTimer, qOverload<>(&QTimer::start));
    // The direct connection runs onTimer on the poll thread although the window belongs to the GUI
    // thread. Code reached from there must not touch widgets; found devices come back through the
    // queued sigDevicesFound.
    connect(m_pollTimer, &QTimer::timeout, this, &MainWindow::onTimer, Qt::DirectConnection);
    connect(this, &MainWindow::sigStartFindDev, this, &MainWindow::onStartFindDev);
    connect(this, &MainWindow::sigStopFindDev, this, &MainWindow::onStopFindDev);
    connect(this, &MainWindow::sigGetDevices, this, &MainWindow::setTipForCombox);
    // Never blocking: a blocking hand-over would deadlock against a teardown
    // that waits for this thread.
    connect(this, &MainWindow::sigDevicesFound, this, &MainWindow::onDevicesFound, Qt::QueuedConnection);
    m_pollThread->start(QThread::InheritPriority);

    m_progressThread = new QThread(this);
    m_progressCtrl = new CScanProgressCtrl(nullptr);
    m_progressCtrl->moveToThread(m_progressThread);
    connect(this, &MainWindow::sigScanProgressCtrlStart, m_progressCtrl, &CScanProgressCtrl::start,
            Qt::QueuedConnection);
    connect(m_progressCtrl, &CScanProgressCtrl::sigUpdate, this, &MainWindow::slotScanProgressCtrlUpdate,
            Qt::QueuedConnection);
    m_progressThread->start(QThread::InheritPriority);

    prepareSharedFiles();
}

void MainWindow::prepareSharedFiles()
{
    shareFile(InstallRoot::ScanAuthFile());
    shareFile(InstallRoot::ScanProfileFile());
    shareFile(InstallRoot::ScanAppLogFile());
    // The lock file is changed through the lock's own descriptor: opening and
    // closing another descriptor of it would drop the lock.
    const int lockFd = InstanceLockDescriptor();
    // With a valid descriptor the mode is changed in place. A negative one means there is no lock
    // descriptor here that could be disturbed, so the file is opened by path like the others.
    if (lockFd >= 0)
        (void)fchmod(lockFd, kSharedFileMode);
    else
        shareFile(InstallRoot::ScanInstanceLockFile());
    shareFile(InstallRoot::ScanLogDaemonPidFile());
}

// The order matters: the poll and progress threads end first because they work with this object,
// then the OCR run, and the profile is saved. The form goes next, then the SDK after its scan has
// ended. Pages and temporary files are removed last, when none of these can still be using them.
MainWindow::~MainWindow()
{
    qDebug() << "~MainWindow()";
    m_tearingDown = true;
    // From here on no reader reaches this window through the class pointer.
    if (s_instance == this)
        s_instance = nullptr;

    // No search and no tick from here on; a running search finishes first.
    QMetaObject::invokeMethod(m_pollTimer, [timer = m_pollTimer] { timer->stop(); }, Qt::BlockingQueuedConnection);
    // The blocking call above needs the poll thread's event loop to be running, so it must come
    // before quit(). The timer is deleted only after wait(), when no thread handles its events any
    // more.
    m_pollThread->quit();
    m_pollThread->wait();
    delete m_pollTimer;
    m_pollTimer = nullptr;
    // stop() belongs to the GUI thread and drops updates still on their way, so it comes before
    // the ticker's thread is ended.
    m_progressCtrl->stop();
    m_progressThread->quit();
    m_progressThread->wait();
    delete m_progressCtrl;
    m_progressCtrl = nullptr;
    // The OCR worker uses the page list, so it has to end before clearList() further down.
    if (m_ocrThread)
        endOcrRun(false);

    const QByteArray profilePath = QFile::encodeName(InstallRoot::ScanProfileFile());
    m_profile.save(profilePath.constData());
    // Sets the mode once more after the save, so that a profile file newly created by it can also
    // be written by other users.
    shareFile(InstallRoot::ScanProfileFile());

    delete ui;
    ui = nullptr;

    // Cancel, wait for the scan thread, then close the device.
    m_sdk->CancelScan();
    m_sdk->wait();
    m_sdk->CloseDev();
    delete m_sdk;
    m_sdk = nullptr;

    m_imageProcess.clearList();
    for (const QString &file : std::as_const(m_leftOverFiles)) {
        // exists() follows links and is false for a dangling one, so isSymLink() is asked as well.
        // QFile::remove then deletes the link, not its target.
        QFileInfo info(file);
        if (info.exists() || info.isSymLink())
            QFile::remove(file);
    }
    DelDir(InstallRoot::ScanTmpDir() + "/");
    qDebug() << "tmpFile deleted";
    shareFile(InstallRoot::ScanAppLogFile());
}

MainWindow *MainWindow::getInstancePtr()
{
    return s_instance;
}

// The pointer leads into the window object itself, so it is null without a window and must not be
// kept beyond the window's life.
vexa::profile *MainWindow::getConfig()
{
    return s_instance ? &s_instance->m_profile : nullptr;
}

bool MainWindow::isZQScanner(const QString &model)
{
    // Built once, on the first call. The match is exact: the whole model string has to equal an
    // entry, including upper and lower case.
    static const QStringList zqModels = ModelTableMakeModels();
    return zqModels.contains(model, Qt::CaseSensitive);
}

std::string MainWindow::toLocalstdString(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

QString MainWindow::toLocalQString(const std::string &text)
{
    return QString::fromLocal8Bit(text.c_str(), qsizetype(text.size()));
}

int MainWindow::valueToInt(double value)
{
    // Fixed-point form with one decimal, cut off rather than rounded: 2.5 becomes 25 and 2.57 also
    // becomes 25. valueToDouble turns 25 back into 2.5.
    return int(value * 10);
}

double MainWindow::valueToDouble(int value)
{
    return value / 10.0;
}

void MainWindow::initVexasdk()
{
    m_sdk = new VexaScanSDK(nullptr);
    m_sdk->InitContext();
}

void MainWindow::initUI()
{
    const QByteArray profilePath = QFile::encodeName(InstallRoot::ScanProfileFile());
    // Loaded before the widgets are set up, because initAdvancePage fills them from this
    // configuration. The destructor writes the same file back.
    m_profile.load(profilePath.constData());

    ui->wgt_advancedSettings->hide();
    ui->widget_imageProcess->hide();
    ui->changeBgColor_label->hide();
    ui->gpx_bgFade->hide();
    ui->Quality_widget->hide();
    ui->jiupianCheckBox->hide();
    ui->jiupian_label->hide();

    m_bgWidget = new BgWidget(ui->widget_mainFrame);
    m_policyCombo = new VexaCombobox(ui->config_widget);
    m_policyCombo->setObjectName(QStringLiteral("combo_policy"));
    // The custom combo box takes the exact place of the one from the form, which is then hidden.
    m_policyCombo->setGeometry(ui->cbx_configure->geometry());
    ui->cbx_configure->hide();
    m_bgWidget->setGeometry(220, 20, 271, 390);

    ui->lbl_telmorLogo->setPixmap(QPixmap(QStringLiteral(":/new/resource/telmor_logo.png")));
    ui->lbl_telmorLogo->setFixedSize(128, 50);

    // Ranges are set before any value, since spin boxes and sliders clamp a value to the range in
    // force at that moment. A paper width entered with the default upper limit of 99 would be cut
    // down to it.
    ui->spx_paperWidth->setRange(0, vexa::paper_max_width);
    ui->spx_paperHeight->setRange(0, vexa::paper_max_height_adf);
    ui->spx_bgFade->setRange(vexa::MEDIAN_MIN_VALUE, vexa::MEDIAN_MAX_VALUE);
    ui->sdr_bgFade->setRange(vexa::MEDIAN_MIN_VALUE, vexa::MEDIAN_MAX_VALUE);
    ui->spx_bgFade->setValue(vexa::MEDIAN_DEFAULT_VALUE);
    ui->sdr_bgFade->setValue(vexa::MEDIAN_DEFAULT_VALUE);

    ui->cover_widget->hide();
    ui->previewArea->setMouseTracking(true);

    // isVisible() would not help here: it is false for child widgets until the window itself is
    // shown, which happens after construction.
    if (m_bgWidget->paintingWidget()->isHidden()) {
        ui->pb_mainCancel->setEnabled(false);
        ui->pb_mainCancel->setStyleSheet(QStringLiteral("#pb_mainCancel{color:gray;}"));
    }
    initSignalAndSlot();
    initAdvancePage();
}

void MainWindow::initSignalAndSlot()
{
    connect(m_policyCombo, &QComboBox::currentIndexChanged, this, &MainWindow::on_combo_policy_indexChanged);
    connect(m_policyCombo, &VexaCombobox::removeThisItem, this, &MainWindow::removePolicy);
    // Slots of one signal run in the order they were connected, so dealwithErr is called before
    // BgWidget::initUIdata.
    connect(this, &MainWindow::callbackWasErr, this, &MainWindow::dealwithErr);
    connect(this, &MainWindow::callbackWasErr, m_bgWidget, &BgWidget::initUIdata);
    connect(this, &MainWindow::scanFinished, this, &MainWindow::scanFinishedslot);
    connect(m_bgWidget, &BgWidget::scanPreview, this, &MainWindow::scanPreview);
    connect(this, &MainWindow::loadPicSignal, this, &MainWindow::loadPic);
    // The SDK signals are queued, so their slots run later from the GUI event loop and never
    // inside the SDK call that emitted them, whichever thread that was.
    connect(m_sdk, &VexaScanSDK::sigErrCallBack, this, &MainWindow::onErrCallback, Qt::QueuedConnection);
    connect(m_sdk, &VexaScanSDK::sigPageCompleteBack, this, &MainWindow::onScanPageCompleteCallback,
            Qt::QueuedConnection);
    connect(m_sdk, &VexaScanSDK::sigPageProgressBack, this, &MainWindow::onScanPageProgressCallback,
            Qt::QueuedConnection);
    connect(m_sdk, &VexaScanSDK::sigJobCompleteBack, this, &MainWindow::onScanJobCompleteCallback,
            Qt::QueuedConnection);
    connect(this, &MainWindow::noScanneravilable, this, &MainWindow::noAvilableScanner);
    connect(this, &MainWindow::sigShowDealingDialog, this, &MainWindow::showDealingDialog);
    connect(this, &MainWindow::sigHideDealingDialog, this, &MainWindow::hideDealingDialog);
    connect(this, &MainWindow::genOCRFinished, this, &MainWindow::saveOcr, Qt::QueuedConnection);
    connect(this, &MainWindow::closeDialog, ui->cover_widget, &QWidget::hide);
}

void MainWindow::initAdvancePage()
{
    vexa::config &config = m_profile.config;
    fill_combox(ui->cbx_as_paperType, m_paperList);
    fill_combox(ui->cbx_paperUnit, m_unitList);
    // Entry 2 is the custom size, matching the third entry of m_paperList. It is filled before
    // setCurrentIndex so that a slot reacting to the index finds it ready. Fractions are dropped
    // (215.9 gives 215), and text that is not a number gives 0.
    def_vexa_papers[2].first = int(QByteArray::fromStdString(config.paper_width).toDouble());
    def_vexa_papers[2].second = int(QByteArray::fromStdString(config.paper_height).toDouble());
    ui->cbx_as_paperType->setCurrentIndex(config.paper_type);
    ui->cbx_paperUnit->setCurrentIndex(config.paper_unit);
    // The profile keeps the size in millimetres whatever unit is chosen; only the displayed value
    // is converted.
    ui->spx_paperWidth->setValue(
        unitConvert(QByteArray::fromStdString(config.paper_width), vexa::vexa_unit_mm,
                     vexa::vexa_paper_unit(config.paper_unit))
            .toDouble());
    ui->spx_paperHeight->setValue(
        unitConvert(QByteArray::fromStdString(config.paper_height), vexa::vexa_unit_mm,
                     vexa::vexa_paper_unit(config.paper_unit))
            .toDouble());
    ui->ckb_useMedianBlur->setChecked(config.use_erase_background);
    ui->ckb_useAutoRote->setChecked(config.use_detectOrientation);
    ui->sdr_bgFade->setValue(config.erase_background_value);
    ui->spx_bgFade->setValue(config.erase_background_value);
    ui->txt_saveFlieName->setText(toLocalQString(config.file_rule));
    QString folder = toLocalQString(config.save_directory);
    // The profile is shared and world-writable: a folder from it is used only
    // when it is the user's own or lies in the home folder.
    if (!folder.isEmpty()) {
        const QFileInfo info(folder);
        const QString home = QDir::homePath();
        // cleanPath resolves ".." in the text first, so /home/user/../other is compared as
        // /home/other. The added slash in the next test keeps /home/user2 from passing as a folder
        // inside /home/user.
        const QString clean = QDir::cleanPath(info.absoluteFilePath());
        const bool inHome = clean == home || clean.startsWith(home + "/");
        const bool own = info.exists() && !info.isSymLink() && info.ownerId() == geteuid();
        if (!inHome && !own) {
            // The replacement also goes into the loaded configuration, so the rejected folder is
            // not written back when the profile is saved.
            folder = toLocalQString(vexa::get_default_vexa_scan_doucments_directory());
            config.save_directory = toLocalstdString(folder);
            QMessageBox::information(this, tr("path cant reach"), tr("path cant reach,reset save path"));
        }
    }
    ui->txt_saveFilePath->setText(folder);
    m_paperUnit = config.paper_unit;
}

// Brings the window back to its start state: no selected page, an empty page list, image
// corrections at their starting values, and the cover and editing areas hidden.
void MainWindow::initUIData()
{
    m_selectedIndex = -1;
    ui->widget_mainFrame->show();
    ui->cover_widget->hide();
    ui->wgt_advancedSettings->hide();
    ui->widget_imageProcess->hide();
    ui->pb_mainCancel->setEnabled(false);
    ui->pb_mainCancel->setStyleSheet(QStringLiteral("#pb_mainCancel{color:gray;}"));
    m_imageProcess.clearList();
    m_thumbnails.clear();
    m_bgWidget->initUIdata(0);
    ui->lightnessSlider->setValue(0);
    ui->constractSlider->setValue(0);
    ui->jiupianCheckBox->setChecked(false);
    ui->jiupianSlider->setValue(0);
    ui->sldr_gamma->setValue(1);
    ui->ckb_ElimBorder->setChecked(false);
    ui->changeBgColorCheck->setChecked(false);
    setCursor(Qt::ArrowCursor);
    m_preview = false;
    m_addingPolicy = false;
    m_previewShown = false;
    m_policyCombo->setEditable(false);
    // Index 3 is the last configuration entry in m_policyList. Editing is switched off first, so
    // the combo box is a plain selection again. If the index really changes,
    // on_combo_policy_indexChanged runs from here.
    m_policyCombo->setCurrentIndex(3);
    m_imageProcess.initConfig();
    ui->cbx_scanners->setEnabled(true);
    initCoverWidget();
    ui->pb_ocr->show();
    ui->pb_ocr->setEnabled(true);
    ui->pb_changeBGAll->show();
    ui->pb_ElimBorder->show();
    ui->changeBgColor_label->show();
    ui->changeBgColorCheck->show();
}

void MainWindow::initCoverWidget()
{
    ui->cover_widget->hide();
    ui->pb_coverLeft->hide();
    ui->pb_coverBlock->hide();
    ui->pb_coverRight_1->hide();
    ui->pb_coverRight_2->hide();
    ui->pgb_scanProgress->hide();
    ui->cover_text_top->clear();
    ui->cover_text_bottom->clear();
    ui->cover_text_center->clear();
    for (QPushButton *button : {ui->pb_coverLeft, ui->pb_coverBlock, ui->pb_coverRight_1, ui->pb_coverRight_2}) {
        // Clears the connections between the button and this window in both directions, including
        // lambdas that use the window as context. A later use of the cover can then connect its
        // own actions without earlier ones firing on the same click.
        disconnect(button, nullptr, this, nullptr);
        disconnect(this, nullptr, button, nullptr);
    }
}

bool MainWindow::verifySaveDir()
{
    const QString folder = ui->txt_saveFilePath->text();
    bool usable = false;
    // mkpath creates missing parent folders and also succeeds for a folder that already exists, so
    // only opening the probe shows whether files can be created there. The probe removes itself at
    // the end of this block.
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        // A new, uniquely named probe: an existing file is never touched.
        QTemporaryFile probe(folder + QStringLiteral("/.scanner-probe-XXXXXX"));
        usable = probe.open();
    }
    if (usable)
        return true;
    ui->txt_saveFilePath->setText(toLocalQString(vexa::get_default_vexa_scan_doucments_directory()));
    saveAdvanceSetting();
    QMessageBox::information(this, tr("path cant reach"), tr("path cant reach,reset save path"));
    // False tells the caller that the chosen folder was replaced by the default one, not merely
    // that a test failed.
    return false;
}

bool MainWindow::DelDir(const QString &path)
{
    // An empty path would make QDir stand for the current directory, and its contents would be
    // deleted.
    if (path.isEmpty())
        return false;
    QDir dir(path);
    if (!dir.exists())
        return true;
    // Hidden and System bring in dot files, dangling links and special files that a plain listing
    // leaves out. NoDotAndDotDot keeps the recursion from climbing into the parent directory.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Drives | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link is removed itself, never followed into.
        if (entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.absoluteFilePath());
        else
            DelDir(entry.absoluteFilePath());
    }
    // Only files and links are removed, so the emptied directories stay in place. True means the
    // walk was done or there was no such directory; it does not report single files that could not
    // be deleted.
    return true;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // With the cover up, m_keepScanning set and at least one page present, the request is simply
    // refused. Unlike the running scan below, nothing is cancelled and no later close is noted.
    if (ui->cover_widget->isVisible() && m_keepScanning && m_imageProcess.getImageCount() > 0) {
        event->ignore();
        return;
    }
    if (m_sdk->isRunning() || m_busy.load() == Scanning) {
        // The job is cancelled; the window closes itself once it has ended.
        event->ignore();
        // Both flags are set before CancelScan, so they are already in place however quickly the
        // job ends.
        m_closeRequest = true;
        m_cancelAsked = true;
        m_sdk->CancelScan();
        return;
    }
    // The OCR worker uses the page list: the close waits for it and drops
    // its text (no save dialog on the way out).
    if (m_ocrThread)
        endOcrRun(false);
    const auto accept = [&] { event->accept(); };
    if (m_imageProcess.getImageCount() > 0 && ui->widget_imageProcess->isVisible()) {
        const auto answer = QMessageBox::question(this, QStringLiteral(" "), QStringLiteral("save before quit?"),
                                                  QMessageBox::Yes | QMessageBox::No);
        // Dismissing the box with Escape counts as No, so the window then closes without saving.
        if (answer != QMessageBox::Yes) {
            accept();
            return;
        }
        on_btn_widget_imageprocess_saveAs_clicked();
        // Save as runs to its end on this thread, so nothing is waited for:
        // when it did not save (dialog cancelled, a failure) the window stays.
        if (!m_saved) {
            event->ignore();
            return;
        }
    }
    accept();
}
