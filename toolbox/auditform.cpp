/*
 * Has a USB printer pack its print and fault logs, downloads and expands both, feeds them to an
 * audit::logdata store and shows one of them page by page in a table. Downloads and queries run as
 * tasks in the thread pool, and their results reach the widgets through queued signals. The store,
 * the row total, the page index and the converted rows are shared between the threads under
 * m_mutex. A read ends by raising the signal of the chosen radio button, which leads through
 * ShowLog and StartQuery to QueryPage and then FillTable.
 */
#include "auditform.h"
#include "ui_auditform.h"

#include "NPACmd.h"
#include "UtilLibusb.h"
#include "UtilLog.h"
#include "auditlog.h"
#include "installroot.h"
#include "lz5.h"
#include "toolboxutil.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <new>

namespace {

const char *const kDevicePrintLog = "/logs/print.log.lz5";
const char *const kDeviceFaultLog = "/logs/error.log.lz5";

// The box that covers the window while a download runs. The user cannot
// dismiss it (no close button, no visible button, Escape ignored); only the
// page closes it, through Finish().
class WaitingBox : public QMessageBox
{
public:
    explicit WaitingBox(QWidget *parent)
        : QMessageBox(QMessageBox::Information, QStringLiteral("澜拓激光打印工具"),
                      QStringLiteral("打印机日志读取中......"), QMessageBox::Ok, parent,
                      Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint)
    {
        setObjectName(QStringLiteral("auditWaitingBox"));
        // Makes exec() delete the box when its loop ends, so its creator must not touch it after
        // that.
        setAttribute(Qt::WA_DeleteOnClose);
        button(QMessageBox::Ok)->hide();
    }

    void Finish()
    {
        // The flag goes up first, so that the overrides below let through whatever closing done(0)
        // sets off.
        m_finishing = true;
        done(0);
    }

protected:
    void reject() override
    {
        // Dialogs route Escape and closing through reject(), so this stops both until Finish() is
        // called.
        if (m_finishing)
            QMessageBox::reject();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Escape would click the hidden button.
        if (m_finishing || !event->matches(QKeySequence::Cancel))
            QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        if (m_finishing)
            QMessageBox::closeEvent(event);
        else
            event->ignore();
    }

private:
    bool m_finishing = false;
};

// A new, empty file "<name>.XXXXXX" in auditlog/, created exclusively, so two
// windows never share a download and a planted link is never followed. Empty
// when the folder is missing or not writable.
QString CreateDownloadFile(const char *name)
{
    QByteArray path = QFile::encodeName(InstallRoot::AuditLogDir() + "/" + name + ".XXXXXX");
    // mkostemp writes the suffix it chose back into path, which is why the returned name comes
    // from there. The descriptor is closed at once, since the later steps open the file by its
    // name.
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return QString();
    ::close(fd);
    return QFile::decodeName(path);
}

void RemoveDownloadFiles(const QStringList &paths)
{
    // Empty entries stand for files that were not made because an earlier step failed.
    for (const QString &path : paths)
        if (!path.isEmpty())
            QFile::remove(path);   // a failed removal is ignored
}

// A formatted time, or a blank for an unset one (a date in 1970 or 1969).
QString ShownTime(const std::string &text)
{
    // Any text that begins with 19 counts as unset: "1970-01-01" becomes a blank, while a text
    // that begins with 20 is shown as it is.
    return QString::fromStdString(text).startsWith(QLatin1String("19")) ? QStringLiteral(" ")
                                                                        : QString::fromStdString(text);
}

QString ShownCopies(qint64 copies, qint64 pages)
{
    // A job with pages but no copy count is taken as one copy: 0 copies and 3 pages show 1, 0 and
    // 0 show 0, and 2 copies show 2 whatever the pages.
    return QString::number(copies > 0 ? copies : (pages > 0 ? 1 : 0));
}

QString ShownResult(qint64 result)
{
    switch (result) {
    case 1:
        return QStringLiteral("取消");
    case 2:
        return QStringLiteral("中止");
    // Zero and codes not listed here are also shown as completed.
    default:
        return QStringLiteral("完成");
    }
}

// One command frame of the log commands and its validated reply: 0, 1 (the
// exchange failed or brought 7 bytes or fewer), 2 (the reply check failed).
// With `firstDataByte`, 3 when the reply carries no data byte.
int LogCommand(int vid, int pid, const QString &port, unsigned char c, unsigned char d,
               int *firstDataByte = nullptr)
{
    NPA::CCmd cmd;
    cmd.capacity = kCmdCapacity;
    cmd.GenerateCmd(7, 0, c, d);
    cmd.SetCmdProtocolType(2);
    cmd.SetCmdLength();
    // The checksum is set last, once the protocol type and the length are in the frame.
    cmd.SetCmdCRC();

    unsigned char reply[kExchangeBufferSize] = {};
    int received = 0;
    WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QStringLiteral("Try to send and recv usb data."));
    const enLibUSBError rv = USBSendRecvData(vid, pid, port, cmd.buf, int(cmd.length), reply,
                                             int(sizeof reply), &received);
    // A successful exchange is not enough: a reply of 7 bytes or fewer is treated like a failed
    // one.
    if (rv != USB_SUCCESS || received <= 7) {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "usblib fail, npaResult = %d\n", int(rv));
        return 1;
    }
    NPA::CParse parse(cmd, (unsigned long)received);
    // The parser checks its own buffer, so the reply has to be copied there before CheckResult
    // runs.
    std::memcpy(parse.recvBuf, reply, size_t(received));
    if (!parse.CheckResult((unsigned long)received)) {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__,
                       QStringLiteral("CheckResult failed: Invalid response data."));
        return 2;
    }
    if (!firstDataByte)
        return 0;
    unsigned char *data = nullptr;
    unsigned long size = 0;
    // The length comes from the frame: data beyond what arrived is no data.
    const bool taken = parse.GetData(data, size) && size > 0 && data;
    // GetData may point into the received bytes or at the parser's separate data buffer, and
    // either is accepted. With 12 bytes received, a pointer to recvBuf + 12 is refused. Checking
    // the start is sufficient because a single byte is read.
    const bool inReply = taken && data >= parse.recvBuf && data < parse.recvBuf + received;
    const bool joined = taken && parse.dataBuf && data == parse.dataBuf;
    if (!inReply && !joined) {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__,
                       QStringLiteral("Failed to get data from the response."));
        return 3;
    }
    *firstDataByte = data[0];
    return 0;
}

}  // namespace

AuditForm::AuditForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::AuditForm)
{
    m_ui->setupUi(this);
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("打印机日志"));

    // The page's own widgets are placed relative to the base form's printer row, so they follow if
    // that row moves.
    const QRect name = m_labelPrinterName->geometry();
    const QRect combo = m_comboBoxDevice->geometry();

    m_radioPrintLog = new QRadioButton(QStringLiteral("打印日志"), this);
    m_radioPrintLog->setObjectName(QStringLiteral("radioPrintLog"));
    m_radioPrintLog->setGeometry(name.x(), name.y() + 40, 100, name.height());
    m_radioErrorLog = new QRadioButton(QStringLiteral("故障日志"), this);
    m_radioErrorLog->setObjectName(QStringLiteral("radioErrorLog"));
    m_radioErrorLog->setGeometry(name.x() + 100, name.y() + 40, 100, name.height());
    m_radioGroup = new QButtonGroup(this);
    m_radioGroup->setExclusive(true);
    m_radioGroup->addButton(m_radioPrintLog);
    m_radioGroup->addButton(m_radioErrorLog);
    // Set before the signals are connected, so that ShowLog does not run while the table and the
    // range label are still missing.
    m_radioPrintLog->setChecked(true);

    m_tableWidget = new QTableWidget(this);
    m_tableWidget->setObjectName(QStringLiteral("tableLog"));
    m_tableWidget->setGeometry((width() - 350) / 2, name.y() + 60, 350, 220);
    m_tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_buttonGet = new QPushButton(QStringLiteral("读取/刷新"), this);
    m_buttonGet->setObjectName(QStringLiteral("buttonGet"));
    m_buttonGet->setGeometry(combo.x() + combo.width() - 70, m_radioErrorLog->y() - 10, 80, 25);

    const QRect table = m_tableWidget->geometry();
    const int pageY = table.y() + table.height() + 5;
    m_buttonPageUp = new QPushButton(QStringLiteral("上一页"), this);
    m_buttonPageUp->setObjectName(QStringLiteral("buttonPageUp"));
    m_buttonPageUp->setGeometry(table.x(), pageY, 56, m_radioPrintLog->height());
    m_buttonPageDown = new QPushButton(QStringLiteral("下一页"), this);
    m_buttonPageDown->setObjectName(QStringLiteral("buttonPageDown"));
    m_buttonPageDown->setGeometry(table.x() + 60, pageY, 56, m_radioPrintLog->height());

    m_labelRange = new QLabel(this);
    m_labelRange->setObjectName(QStringLiteral("labelRange"));
    // The label takes what the buttons leave of the table's width: the table starts at 25, so
    // rangeX is 85 + 56 + 10 = 151 and the width 375 - 151 = 224.
    const int rangeX = m_buttonPageDown->x() + m_buttonPageDown->width() + 10;
    m_labelRange->setGeometry(rangeX, pageY, table.x() + table.width() - rangeX,
                              m_radioPrintLog->height());

    // toggled also fires when code changes the button, which InitForm relies on, and it fires for
    // the button that loses the check, so the slots test their argument.
    connect(m_radioPrintLog, &QRadioButton::toggled, this, &AuditForm::OnRadioPrintLogClicked);
    connect(m_radioErrorLog, &QRadioButton::toggled, this, &AuditForm::OnRadioErrorLogClicked);
    connect(m_buttonGet, &QPushButton::clicked, this, &AuditForm::OnButtonGetClicked);
    connect(m_buttonPageUp, &QPushButton::clicked, this, &AuditForm::OnButtonPageUpClicked);
    connect(m_buttonPageDown, &QPushButton::clicked, this, &AuditForm::OnButtonPageDownClicked);

    // The tasks emit these from the thread pool; they reach the page queued.
    connect(this, &AuditForm::SgnRadioPrintLogClicked, this, &AuditForm::OnRadioPrintLogClicked,
            Qt::QueuedConnection);
    connect(this, &AuditForm::SgnRadioErrorLogClicked, this, &AuditForm::OnRadioErrorLogClicked,
            Qt::QueuedConnection);
    connect(this, &AuditForm::SgnUpdatePrintLogTable, this, &AuditForm::SoltUpdatePrintLogTable,
            Qt::QueuedConnection);
    connect(this, &AuditForm::SgnUpdateErrorLogTable, this, &AuditForm::SoltUpdateErrorLogTable,
            Qt::QueuedConnection);
    connect(this, &AuditForm::SgnCloseWaitingBox, this, &AuditForm::SoltCloseWaitingBox,
            Qt::QueuedConnection);
}

AuditForm::~AuditForm()
{
    // A running download stops polling at once; the page waits for its tasks.
    m_closing = true;
    for (QFuture<void> &task : m_tasks)
        task.waitForFinished();
    {
        QMutexLocker lock(&m_mutex);
        DeleteLogdata();
    }
    delete m_ui;
}

bool AuditForm::CheckIsT47ZQPrinter(int pid) const
{
    return IsZQFamilyPid(pid);
}

void AuditForm::InitForm()
{
    {
        // The old store goes before the radio button changes, because the ShowLog this may trigger
        // reads the store and the total.
        QMutexLocker lock(&m_mutex);
        DeleteLogdata();
    }
    // Checking the print log when it was not checked resets the table.
    m_radioPrintLog->setChecked(true);
    m_radioErrorLog->setChecked(false);
    RefreshDeviceCombobox();
}

// The log on screen stays when another printer is selected; the next read takes the printer
// selected at that time.
void AuditForm::OnComboBoxDeviceChanged(int)
{
}

// The caller must hold m_mutex, as the callers here do. Setting the total to zero along with the
// store makes QueryPage refuse any query still waiting for the lock.
void AuditForm::DeleteLogdata()
{
    if (m_logdata) {
        m_logdata->exit();
        m_logdata.reset();
    }
    m_total = 0;
    m_pageIndex = 0;
}

void AuditForm::OnButtonGetClicked()
{
    stPrinterInfo printer;
    const bool selected = CurrentPrinter(printer);
    // The outcome of the selection is handed on instead of being tested here, so the gates deal
    // with a missing printer as well.
    if (!PassUsbPrinterGates(selected, printer))
        return;
    int vid = 0;
    int pid = 0;
    if (!GetPrinterVidPid(printer.strPort, vid, pid) || !CheckIsT47ZQPrinter(pid)) {
        ShowMessageBoxOk(QStringLiteral("不支持该打印机型号！"));
        return;
    }
    // Read here because the task runs in another thread, where widgets must not be used. The
    // answer also decides which log is shown at the end.
    const bool printChosen = m_radioPrintLog->isChecked();
    // The task has to start before the box, since StartWaitingBox does not return until the box is
    // closed. The printer is copied into the task.
    StartTask([this, printer, printChosen] { GetLogdata(printer, printChosen); });
    StartWaitingBox();
}

// To be called from the page's own thread, because m_tasks has no lock. Finished tasks are dropped
// so that the list does not grow with each page turn; the others stay for the destructor to wait
// on.
void AuditForm::StartTask(std::function<void()> task)
{
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                                 [](const QFuture<void> &f) { return f.isFinished(); }),
                  m_tasks.end());
    m_tasks << QtConcurrent::run(QThreadPool::globalInstance(), std::move(task));
}

void AuditForm::StartWaitingBox()
{
    auto *box = new WaitingBox(this);
    // Recorded before its loop runs: a close request from a task that ended
    // early is handled inside that loop and finds the box.
    m_waitingBox = box;
    box->exec();
}

void AuditForm::SoltCloseWaitingBox()
{
    if (auto *box = static_cast<WaitingBox *>(m_waitingBox.data())) {
        // Cleared before closing, so that a second close request finds no box and does nothing.
        m_waitingBox = nullptr;
        box->Finish();
    }
}

// Sleeps in slices of 50 ms so that a closing page is noticed soon: a pause of 1000 ms looks at
// the flag before each of its 20 slices and once more at the end. False means that the caller
// should give up.
bool AuditForm::Pause(int ms)
{
    for (int slept = 0; slept < ms; slept += 50) {
        if (m_closing)
            return false;
        QThread::msleep(50);
    }
    return !m_closing;
}

// Only starts the packing; CheckDevStatus_PackLogs tells when it is done. No data byte is asked
// for, so the result is 0, 1 or 2.
int AuditForm::SendDevCmd_PackLogs(int vid, int pid, const QString &port)
{
    return LogCommand(vid, pid, port, 15, 2);
}

int AuditForm::SendDevCmd_DelLogs(int vid, int pid, const QString &port)
{
    return LogCommand(vid, pid, port, 16, 2);
}

// Results 1 to 3 are failures of the exchange passed on from LogCommand, while 6, 7 and 8 describe
// the packing itself. A data byte of 1 gives 6, still packing, 2 gives 7, finished, and any other
// gives 8.
int AuditForm::CheckDevStatus_PackLogs(int vid, int pid, const QString &port)
{
    int state = 0;
    const int rv = LogCommand(vid, pid, port, 15, 1, &state);
    if (rv != 0)
        return rv;
    switch (state) {
    case 1:
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QStringLiteral("NPA_LOGPACK_PACKING"));
        return 6;
    case 2:
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QStringLiteral("NPA_LOGPACK_FINISHED"));
        return 7;
    default:
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QStringLiteral("NPA_LOGPACK_FAILED"));
        return 8;
    }
}

int AuditForm::CommWithDeviceLoop(int vid, int pid, const QString &port,
                                  const std::string &localPath, const std::string &devicePath)
{
    int total = 0;
    const enLibUSBError rv = USBSendRecvDataLoop(vid, pid, port, &total, localPath, devicePath);
    // As with the single commands, a transfer must bring more than 7 bytes to count. Both kinds of
    // failure come back as 1, so the USB error code does not reach the caller.
    if (rv == USB_SUCCESS && total > 7) {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QStringLiteral("Get log file success!\n"));
        return 0;
    }
    return 1;
}

// Returns 0 when both logs arrived, 1 when packing could not be started, 3 when it failed or took
// too long and 4 when a transfer failed. The two paths are filled in as the files are made, also
// on failure, so the caller has to remove them in each case.
int AuditForm::getFileFromDev(const QString &port, QString &printPath, QString &faultPath)
{
    int vid = 0;
    int pid = 0;
    GetPrinterVidPid(port, vid, pid);
    if (SendDevCmd_PackLogs(vid, pid, port) != 0)
        return 1;

    // Asks at most kPackStatusPolls times, a second apart, with no pause after the last answer.
    // Packing that is finished at the third answer has cost two pauses. A failed exchange is not
    // retried and ends the loop like a failed pack.
    for (int poll = 1;; ++poll) {
        const int status = CheckDevStatus_PackLogs(vid, pid, port);
        if (status == 7)
            break;
        // Still packing after the last poll ends like a failed pack, so the
        // waiting box always closes.
        if (status != 6 || poll >= kPackStatusPolls || !Pause(1000))
            return 3;
    }

    // Print log first. Each local file is made just before its transfer; a
    // missing auditlog/ fails here as the transfer itself would (-9).
    const struct {
        QString *local;
        const char *name;
        const char *device;
        const char *failed;
        const char *done;
    } files[] = {
        {&printPath, "print.log.lz5", kDevicePrintLog, "print log transfer failed, npaResult = %d\n",
         "print log transfer successed! \n"},
        {&faultPath, "fault.log.lz5", kDeviceFaultLog, "error log transfer failed, npaResult = %d\n",
         "error log transfer successed! \n"},
    };
    // The path is stored for the caller before the transfer starts, so that a partial file can be
    // found and removed. If the print log fails, the fault log is not fetched.
    for (const auto &file : files) {
        *file.local = CreateDownloadFile(file.name);
        const int rv = file.local->isEmpty()
                           ? USB_ERROR_FILE
                           : CommWithDeviceLoop(vid, pid, port,
                                                QFile::encodeName(*file.local).toStdString(),
                                                file.device);
        if (rv != 0) {
            WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QString::fromLatin1(file.failed), rv);
            return 4;
        }
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QString::fromLatin1(file.done));
    }
    return 0;
}

// Treats the whole source file as a single LZ5 block. True means that the block expanded to at
// least one byte and that all of it was written.
bool AuditForm::DecompressLog(const QString &source, const QString &destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const qint64 n = in.size();
    // n and 8 n must fit the decoder's counts.
    if (n < 0 || n >= kMaxExpandedLog)
        return false;
    const QByteArray block = in.read(n);
    in.close();
    // A short read would hand the decoder a cut block, so it ends here.
    if (block.size() != n)
        return false;

    // The first guess is eight times the packed size: 1000 bytes get room for 8000. If that
    // already reaches kMaxExpandedLog, the second attempt below is skipped.
    int capacity = int(8 * n);
    std::unique_ptr<char[]> out(new (std::nothrow) char[size_t(capacity) + 1]);
    // The decoder returns the expanded size, or a negative number for a broken block or too little
    // room. A failed allocation is mapped to -1 and so takes the same path.
    int r = out ? LZ5_decompress_safe(block.constData(), out.get(), int(n), capacity) : -1;
    // A log that expands more than eight-fold gets the largest room once: a
    // valid block decodes with any room that holds it, a broken one with none.
    if (r < 0 && capacity < kMaxExpandedLog && n > 0) {
        capacity = kMaxExpandedLog;
        out.reset(new (std::nothrow) char[size_t(capacity)]);
        r = out ? LZ5_decompress_safe(block.constData(), out.get(), int(n), capacity) : -1;
    }

    // The destination is emptied also when the log does not expand; a link
    // planted in its place is not followed.
    const int fd = ::open(QFile::encodeName(destination).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // With nothing expanded the loop is skipped, leaving an empty file and a false result.
    bool written = r > 0;
    for (qint64 done = 0; written && done < r;) {
        // write may take less than it was offered: if 4096 of 5000 bytes go out, the next round
        // offers the other 904. An interrupted call is repeated, and any other failure ends the
        // loop.
        const ssize_t w = ::write(fd, out.get() + done, size_t(r - done));
        if (w < 0 && errno == EINTR)
            continue;
        written = w > 0;
        done += w > 0 ? w : 0;
    }
    // Some write errors are reported only on closing, so a failed close also makes the result
    // false.
    if (::close(fd) != 0)
        written = false;
    return written;
}

// Runs in a pool thread and so touches no widget. The lock is taken for the steps on the store but
// not for the download, which would otherwise block the page whenever it needs the lock.
void AuditForm::GetLogdata(const stPrinterInfo &printer, bool printChosen)
{
    {
        QMutexLocker lock(&m_mutex);
        DeleteLogdata();
        m_logdata = std::make_unique<audit::logdata>(printer.strName.toUtf8().toStdString());
        m_logdata->init();   // a store that did not open simply yields nothing
    }

    QString printLz5;
    QString faultLz5;
    QString printLog;
    QString faultLog;
    // A failed download skips the appends, but the count and the display below still run on
    // whatever the store yields. The two logs are independent here: a print log that does not
    // expand does not hold back the fault log.
    if (getFileFromDev(printer.strPort, printLz5, faultLz5) == 0) {
        printLog = CreateDownloadFile("print.log");
        if (!printLog.isEmpty() && DecompressLog(printLz5, printLog)) {
            QMutexLocker lock(&m_mutex);
            // Tested again after each new lock, because InitForm can drop the store while the lock
            // is free.
            if (m_logdata)
                m_logdata->print_append(QFile::encodeName(printLog).toStdString());
        }
        faultLog = CreateDownloadFile("fault.log");
        if (!faultLog.isEmpty() && DecompressLog(faultLz5, faultLog)) {
            QMutexLocker lock(&m_mutex);
            if (m_logdata)
                m_logdata->fault_append(QFile::encodeName(faultLog).toStdString());
        }
    }
    // Downloads, complete or partial, and expanded files never stay behind.
    RemoveDownloadFiles({printLz5, faultLz5, printLog, faultLog});

    // No path returns before this point, so the box is closed after a failure too.
    emit SgnCloseWaitingBox();
    {
        QMutexLocker lock(&m_mutex);
        m_total = m_logdata ? (printChosen ? m_logdata->print_count() : m_logdata->fault_count()) : 0;
        m_pageIndex = 0;
    }
    // Has the same effect as the user choosing that radio button: ShowLog sets the headers, counts
    // again and starts the query for the first page.
    if (printChosen)
        emit SgnRadioPrintLogClicked(true);
    else
        emit SgnRadioErrorLogClicked(true);
}

void AuditForm::OnRadioPrintLogClicked(bool checked)
{
    // Switching logs toggles both buttons; ignoring the one that was unchecked leaves a single
    // reload.
    if (checked)
        ShowLog(true);
}

void AuditForm::OnRadioErrorLogClicked(bool checked)
{
    if (checked)
        ShowLog(false);
}

void AuditForm::ShowLog(bool printLog)
{
    // clear() removes the header texts too, which is needed because the two logs have 7 and 9
    // columns. The table then stays empty until the queued update brings the rows.
    m_tableWidget->clear();
    m_tableWidget->setRowCount(0);
    const QStringList headers =
        printLog ? QStringList{QStringLiteral("打印时间"), QStringLiteral("用户名"),
                               QStringLiteral("计算机名"), QStringLiteral("文件名"),
                               QStringLiteral("打印页数"), QStringLiteral("打印份数"),
                               QStringLiteral("打印结果")}
                 : QStringList{QStringLiteral("故障时间"),     QStringLiteral("故障类型"),
                               QStringLiteral("处理结果"),     QStringLiteral("相关打印时间"),
                               QStringLiteral("相关用户名"),   QStringLiteral("相关计算机名"),
                               QStringLiteral("相关文件名"),   QStringLiteral("打印页数"),
                               QStringLiteral("打印份数")};
    m_tableWidget->setColumnCount(int(headers.size()));
    m_tableWidget->setHorizontalHeaderLabels(headers);

    qint64 total = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Without a store m_total keeps the zero that DeleteLogdata gave it.
        if (m_logdata)
            m_total = printLog ? m_logdata->print_count() : m_logdata->fault_count();
        m_pageIndex = 0;
        total = m_total;
    }
    // A log without rows shows no range of an earlier one.
    if (total == 0)
        m_labelRange->clear();
    StartQuery(printLog);
}

void AuditForm::StartQuery(bool printLog)
{
    if (printLog)
        StartTask([this] { GetPrintLogFromSql(); });
    else
        StartTask([this] { GetErrorLogFromSql(); });
}

// Loads the current page from the store and converts each Record into the Info that the table
// shows. It returns false, with target unchanged, when there is no store, when the page starts at
// or beyond the total or when the query fails; the callers then send no update. The lock is held
// throughout, so the store cannot be deleted during the query.
template <typename Record, typename Info, typename Query, typename Convert>
bool AuditForm::QueryPage(QList<Info> &target, Query query, Convert convert)
{
    QMutexLocker lock(&m_mutex);
    if (!m_logdata || m_pageIndex * kPageRows >= m_total)
        return false;
    const qint64 offset = m_pageIndex * kPageRows;
    // The last page may be short: with 20 rows to a page and a total of 45, page index 2 gives
    // offset 40 and limit 5.
    const qint64 limit = std::min<qint64>(m_total - offset, kPageRows);
    std::vector<std::unique_ptr<Record>> rows;
    // query is a pointer to a member function of the store. unique_ptr has no ->* operator, so the
    // store is dereferenced first.
    if (!((*m_logdata).*query)(rows, offset, limit))
        return false;
    target.clear();
    // Bounded by limit as well, in case the store hands back more rows than were asked for.
    for (size_t i = 0; i < rows.size() && qint64(i) < limit; ++i)
        target.append(convert(*rows[i]));
    return true;
}

void AuditForm::GetPrintLogFromSql()
{
    const bool shown = QueryPage<audit::cquery_print>(
        m_printRows, &audit::logdata::print_query, [](const audit::cquery_print &row) {
            return stPrintLogInfo{ShownTime(row.PrintTime), QString::fromStdString(row.UserName),
                                  QString::fromStdString(row.HostName),
                                  QString::fromStdString(row.FileName),
                                  QString::number(row.PrintPage),
                                  ShownCopies(row.PrintCopy, row.PrintPage),
                                  ShownResult(row.PrintResult)};
        });
    // The signal carries no data; the slot picks the rows up from m_printRows under the lock.
    if (shown)
        emit SgnUpdatePrintLogTable();
}

void AuditForm::GetErrorLogFromSql()
{
    const bool shown = QueryPage<audit::cquery_fault>(
        m_errorRows, &audit::logdata::fault_query, [](const audit::cquery_fault &row) {
            // Both times are blanked separately, so a fault without a related print still shows
            // when it happened. The result is text from the store here, not a code as in the print
            // log.
            return stErrorLogInfo{ShownTime(row.FaultTime), QString::fromStdString(row.FaultName),
                                  QString::fromStdString(row.RESULT), ShownTime(row.PrintTime),
                                  QString::fromStdString(row.UserName),
                                  QString::fromStdString(row.HostName),
                                  QString::fromStdString(row.FileName),
                                  QString::number(row.PrintPage),
                                  ShownCopies(row.PrintCopy, row.PrintPage)};
        });
    if (shown)
        emit SgnUpdateErrorLogTable();
}

// Runs in the page's thread. It copies the rows, page index and total under the lock and then
// works on the copies, so that a task can replace the originals while the table is being filled.
template <typename Row, typename Cells>
void AuditForm::FillTable(const QList<Row> &source, Cells cells)
{
    QList<Row> rows;
    qint64 pageIndex = 0;
    qint64 total = 0;
    {
        QMutexLocker lock(&m_mutex);
        rows = source;
        pageIndex = m_pageIndex;
        total = m_total;
    }
    if (rows.isEmpty())
        return;
    // Unlike clear(), this keeps the headers that ShowLog has set.
    m_tableWidget->clearContents();
    m_tableWidget->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList texts = cells(rows.at(r));
        // The table takes ownership of each item and deletes it when the contents are cleared.
        for (int c = 0; c < texts.size(); ++c)
            m_tableWidget->setItem(r, c, new QTableWidgetItem(texts.at(c)));
    }
    m_tableWidget->resizeColumnsToContents();
    m_tableWidget->scrollToTop();
    // For page index 2 with 20 rows to a page, 5 rows and a total of 45 the label reads
    // (41-45/45).
    m_labelRange->setText(QStringLiteral("(%1-%2/%3)")
                              .arg(pageIndex * kPageRows + 1)
                              .arg(pageIndex * kPageRows + rows.size())
                              .arg(total));
}

void AuditForm::SoltUpdatePrintLogTable()
{
    FillTable(m_printRows, [](const stPrintLogInfo &r) {
        // The order has to match the print headers in ShowLog, since cells are placed by position
        // alone.
        return QStringList{r.printTime, r.userName, r.hostName, r.fileName,
                           r.pages,     r.copies,   r.result};
    });
}

void AuditForm::SoltUpdateErrorLogTable()
{
    FillTable(m_errorRows, [](const stErrorLogInfo &r) {
        // Nine cells in the order of the fault headers in ShowLog; a column added there needs one
        // here too.
        return QStringList{r.faultTime, r.faultType, r.result, r.printTime, r.userName,
                           r.hostName,  r.fileName,  r.pages,  r.copies};
    });
}

void AuditForm::OnButtonPageUpClicked()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_pageIndex >= 1) {
            --m_pageIndex;
            // Released before the query is started, because its task needs the same lock.
            lock.unlock();
            if (m_radioPrintLog->isChecked() || m_radioErrorLog->isChecked())
                StartQuery(m_radioPrintLog->isChecked());
            return;
        }
    }
    // Shown outside the locked block, because the event loop of the box delivers queued updates
    // that take m_mutex themselves.
    ShowMessageBoxOk(QStringLiteral("已经在第一页！"));
}

void AuditForm::OnButtonPageDownClicked()
{
    {
        QMutexLocker lock(&m_mutex);
        // Rounds up so that a short last page counts: 45 rows at 20 to a page give (45 + 19) / 20
        // = 3, and index 2 is the last. An empty log has 0 pages and goes straight to the message.
        const qint64 pages = (m_total + kPageRows - 1) / kPageRows;
        if (m_pageIndex + 1 < pages) {
            ++m_pageIndex;
            lock.unlock();
            if (m_radioPrintLog->isChecked() || m_radioErrorLog->isChecked())
                StartQuery(m_radioPrintLog->isChecked());
            return;
        }
    }
    ShowMessageBoxOk(QStringLiteral("已经在最后一页！"));
}
