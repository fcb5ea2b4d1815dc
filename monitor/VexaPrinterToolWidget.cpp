/*
 * Runs the monitor's window and tray icon and shows the printers in a table fed by worker threads.
 * The device worker signals a changed list, and SlotUpdatePrinterList rebuilds the rows and starts
 * a status worker for each new row number. A status worker reports its row, and
 * SlotUpdatePrinterStatus turns that entry into cell texts and tray messages. The printer list is
 * shared with the workers under m_mutexPrinterList, so the slots copy what they need and release
 * the lock before touching widgets. On exit, SgnThreadQuit must reach the workers before their
 * threads are joined.
 */
#include "VexaPrinterToolWidget.h"

#include "AppSetting.h"
#include "MonitorScreen.h"
#include "TrayNotifier.h"
#include "TrdDeviceManage.h"
#include "TrdGetPrinterStatus.h"
#include "UtilLanguageCtrl.h"
#include "UtilLog.h"
#include "UtilStatusIdParser.h"
#include "installroot.h"
#include "ui_VexaPrinterToolWidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMutexLocker>
#include <QProcess>
#include <QTableWidget>
#include <QThread>

namespace {

const char kTitle[] = "澜拓激光打印机助手";
const char kIconPath[] = ":/Icon/Resource/Telmor.png";
// Pixel widths before scaling. The last one gives way to the header's stretched last section.
constexpr int kColumnWidths[4] = {120, 150, 85, 185};
constexpr int kMessageMs = 3000;
constexpr int kJoinSliceMs = 1000;

enum Column { ColumnName = 0, ColumnConnection = 1, ColumnToner = 2, ColumnStatus = 3 };

// Empty means the system is asked; a set value, even false, replaces its answer.
std::optional<bool> g_trayAvailableForTests;

}  // namespace

VexaPrinterToolWidget::VexaPrinterToolWidget(QWidget *parent)
    : QWidget(parent), form(new Ui::VexaPrinterToolWidget)
{
    form->setupUi(this);
    const QIcon icon(QString::fromUtf8(kIconPath));
    setWindowIcon(icon);

    const float factor = DesktopScaleFactor();
    // Scaling has to come before setFixedSize, which freezes the current size, and centring comes
    // after both because it depends on the final size.
    if (factor != 1.0f)
        resize(ScaledLength(width(), factor), ScaledLength(height(), factor));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setFixedSize(width(), height());
    setWindowTitle(QString::fromUtf8(kTitle));
    CentreOnDesktop(this);

    // Created without a parent, so the destructor has to delete it.
    m_pAppSetting = new AppSetting(nullptr);
    m_iStatusThreadCount = 0;
    // The monitor's own log name, should the log ever be switched on.
    SetLogProgram(LogFolder::Tool, QStringLiteral("log_tool"));
    SetLogEnable(false);
    // The column of the text tables to show: 1 is Chinese.
    m_iLanguage = 1;

    SetupTable(factor);
    SetupTray();
    m_pNotifier = std::make_unique<SystemTrayNotifier>(m_pTrayIcon);
    // Started last, because the worker's first report leads to slots that use the table, the
    // notifier and the language set above.
    StartDeviceManage();
}

VexaPrinterToolWidget::~VexaPrinterToolWidget()
{
    // Also when the event loop ended some other way than the exit entry.
    emit SgnThreadQuit();
    // A worker is deleted only after its thread has ended, as it could otherwise still be inside
    // its loop. The shared list and its mutex are members, so they outlive this whole body.
    JoinThread(m_pDeviceManageThread);
    delete m_pTrdDeviceManage;
    delete m_pDeviceManageThread;
    // The two lists run in parallel: entry k of one is the worker living in the thread at entry k
    // of the other.
    for (qsizetype k = 0; k < m_listTrdGetPrinterStatus.size(); ++k) {
        JoinThread(m_listStatusThread.at(k));
        delete m_listTrdGetPrinterStatus.at(k);
        delete m_listStatusThread.at(k);
    }
    delete m_pAppSetting;
}

// Waits in 1000 ms slices until the thread has ended: no worker may run on
// after the shared list it writes is gone.
void VexaPrinterToolWidget::JoinThread(QThread *thread)
{
    // quit() ends only the thread's event loop, which is not reached while the worker's long slot
    // runs. SgnThreadQuit must therefore have been emitted before, or this wait would not end.
    thread->quit();
    while (!thread->wait(kJoinSliceMs))
        thread->quit();
}

bool VexaPrinterToolWidget::isZQPrinter(const QString &name)
{
    return TrdGetPrinterStatus::isZQPrinter(name);
}

bool VexaPrinterToolWidget::TrayAvailable()
{
    return g_trayAvailableForTests ? *g_trayAvailableForTests : QSystemTrayIcon::isSystemTrayAvailable();
}

void VexaPrinterToolWidget::SetTrayAvailableForTests(std::optional<bool> available)
{
    g_trayAvailableForTests = available;
}

// Replaces and destroys the former notifier. The new one must not be null, since
// SlotUpdatePrinterStatus calls it without a check.
void VexaPrinterToolWidget::SetTrayNotifier(std::unique_ptr<TrayNotifier> notifier)
{
    m_pNotifier = std::move(notifier);
}

// Uses the same factor as the window, so the table keeps its place and proportion within it.
void VexaPrinterToolWidget::SetupTable(float factor)
{
    QTableWidget *table = form->tableDeviceManage;
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({QStringLiteral("打印机名称"), QStringLiteral("连接方式"),
                                      QStringLiteral("剩余碳粉量"), QStringLiteral("状态")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->resize(ScaledLength(table->width(), factor), ScaledLength(table->height(), factor));
    table->move(ScaledLength(table->x(), factor), ScaledLength(table->y(), factor));
    for (int column = 0; column < 4; ++column)
        table->setColumnWidth(column, ScaledLength(kColumnWidths[column], factor));
}

void VexaPrinterToolWidget::SetupTray()
{
    // Takes the window's icon, which the constructor must have set by now. The icon, actions and
    // menu are children of the window and are freed with it.
    m_pTrayIcon = new QSystemTrayIcon(windowIcon(), this);
    m_pTrayIcon->setToolTip(QString::fromUtf8(kTitle));
    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, &VexaPrinterToolWidget::SlotActivatedTrayIcon);

    m_pActionShow = new QAction(QStringLiteral("显示主界面"), this);
    m_pActionUpdateFW = new QAction(QStringLiteral("打印机更新助手"), this);
    m_pActionSetting = new QAction(QStringLiteral("设置"), this);
    m_pActionExit = new QAction(QStringLiteral("退出"), this);
    m_pActionShow->setObjectName(QStringLiteral("actionShow"));
    m_pActionUpdateFW->setObjectName(QStringLiteral("actionUpdateFW"));
    m_pActionSetting->setObjectName(QStringLiteral("actionSetting"));
    m_pActionExit->setObjectName(QStringLiteral("actionExit"));
    connect(m_pActionShow, &QAction::triggered, this, &VexaPrinterToolWidget::SlotTrayActionShow);
    connect(m_pActionUpdateFW, &QAction::triggered, this, &VexaPrinterToolWidget::SlotTrayActionUpdateFW);
    connect(m_pActionSetting, &QAction::triggered, this, &VexaPrinterToolWidget::SlotTrayActionSetting);
    connect(m_pActionExit, &QAction::triggered, this, &VexaPrinterToolWidget::SlotTrayActionExit);

    m_pTrayMenu = new QMenu(this);
    m_pTrayMenu->setObjectName(QStringLiteral("trayMenu"));
    m_pTrayMenu->addAction(m_pActionShow);
    m_pTrayMenu->addAction(m_pActionUpdateFW);
    m_pTrayMenu->addAction(m_pActionSetting);
    m_pTrayMenu->addAction(m_pActionExit);
    m_pTrayIcon->setContextMenu(m_pTrayMenu);
    m_pTrayIcon->setVisible(true);
}

void VexaPrinterToolWidget::StartDeviceManage()
{
    // No parent, because Qt does not move an object that has one to another thread.
    m_pTrdDeviceManage = new TrdDeviceManage(nullptr);
    m_pDeviceManageThread = new QThread(nullptr);
    m_pTrdDeviceManage->moveToThread(m_pDeviceManageThread);
    m_pDeviceManageThread->start(QThread::InheritPriority);
    // A plain call on the GUI thread. It must come before the start signal, so that the worker has
    // the list and the mutex when its loop begins.
    m_pTrdDeviceManage->Init(&m_listPrinterManager, &m_mutexPrinterList);
    // An automatic connection is resolved at emission: the worker belongs to the other thread, so
    // the call is queued and the loop runs there, not in the GUI thread.
    connect(this, &VexaPrinterToolWidget::SgnManageThreadStart, m_pTrdDeviceManage, &TrdDeviceManage::SlotTaskStart);
    // Direct: the worker never returns to its event loop while it polls.
    connect(this, &VexaPrinterToolWidget::SgnThreadQuit, m_pTrdDeviceManage, &TrdDeviceManage::SlotThreadQuit,
            Qt::DirectConnection);
    // Also automatic: a signal emitted on the worker's thread is queued to the GUI thread, the
    // only one that may touch widgets.
    connect(m_pTrdDeviceManage, &TrdDeviceManage::SgnUpdatePrinterList, this,
            &VexaPrinterToolWidget::SlotUpdatePrinterList);
    emit SgnManageThreadStart();
}

// Binds a worker to one row number, not to a particular printer. SlotUpdatePrinterList calls this
// with rising numbers, so worker k ends up at position k of the lists.
void VexaPrinterToolWidget::StartStatusWorker(int index)
{
    auto *worker = new TrdGetPrinterStatus(nullptr);
    auto *thread = new QThread(nullptr);
    worker->moveToThread(thread);
    thread->start(QThread::InheritPriority);
    worker->Init(index, &m_listPrinterManager, &m_mutexPrinterList);
    connect(this, &VexaPrinterToolWidget::SgnStatusThreadStart, worker, &TrdGetPrinterStatus::SlotTaskStart);
    connect(this, &VexaPrinterToolWidget::SgnThreadQuit, worker, &TrdGetPrinterStatus::SlotThreadQuit,
            Qt::DirectConnection);
    connect(worker, &TrdGetPrinterStatus::SgnUpdatePrinterStatus, this,
            &VexaPrinterToolWidget::SlotUpdatePrinterStatus);
    emit SgnStatusThreadStart();
    m_listTrdGetPrinterStatus.append(worker);
    m_listStatusThread.append(thread);
}

void VexaPrinterToolWidget::SlotActivatedTrayIcon(QSystemTrayIcon::ActivationReason reason)
{
    // Trigger is a plain click; other reasons, such as opening the context menu, do not bring up
    // the window.
    if (reason == QSystemTrayIcon::Trigger)
        SlotTrayActionShow();
}

void VexaPrinterToolWidget::SlotTrayActionShow()
{
    if (isActiveWindow())
        return;
    // showNormal covers both the hidden and the minimised window; raising and activating then
    // bring it to the front.
    showNormal();
    raise();
    activateWindow();
}

void VexaPrinterToolWidget::SlotTrayActionUpdateFW()
{
    // Started detached, so the updater keeps running when the monitor exits.
    QProcess::startDetached(InstallRoot::FirmwareUpdaterProgram(), {});
}

void VexaPrinterToolWidget::SlotTrayActionSetting()
{
    m_pAppSetting->show();
}

void VexaPrinterToolWidget::SlotTrayActionExit()
{
    m_pAppSetting->close();
    hide();
    m_pTrayIcon->hide();
    // The direct connections deliver the stop request before this line returns, so the workers can
    // already be leaving their loops when the destructor joins them. The event loop itself ends
    // only after control has gone back to it.
    emit SgnThreadQuit();
    QCoreApplication::quit();
}

void VexaPrinterToolWidget::SlotUpdatePrinterList()
{
    QList<stPrinterInfo> rows;
    {
        // The lock covers just the copying. It must be released before the end of this slot, where
        // DebugOutputPrinterInfo takes it again.
        QMutexLocker lock(&m_mutexPrinterList);
        for (const stPrinterManager &row : m_listPrinterManager)
            rows.append(row.stInfo);
    }
    const int n = static_cast<int>(rows.size());
    QTableWidget *table = form->tableDeviceManage;
    // Deletes the old cells but keeps the headers. Every row restarts as offline with 0.00% toner
    // and stays so until its status worker reports again.
    table->clearContents();
    table->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const stPrinterInfo &info = rows.at(i);
        // Connection type 1 is USB; any other value is shown as network with the port in brackets.
        const QString connection = info.iConnectType == 1
            ? QStringLiteral("USB")
            : QStringLiteral("网络") + QLatin1Char('(') + info.strPort + QLatin1Char(')');
        table->setItem(i, ColumnName, new QTableWidgetItem(info.strName));
        table->setItem(i, ColumnConnection, new QTableWidgetItem(connection));
        table->setItem(i, ColumnToner, new QTableWidgetItem(QStringLiteral("0.00%")));
        table->setItem(i, ColumnStatus,
                       new QTableWidgetItem(c_strStatusLanguageText[PRINTER_STATUS_OFFLINE][m_iLanguage]));
    }
    // Workers are added but never removed here. After 3 printers, a list of 1 starts nothing and
    // the count stays 3; a later list of 4 starts only worker 3.
    for (int k = m_iStatusThreadCount; k < n; ++k)
        StartStatusWorker(k);
    m_iStatusThreadCount = qMax(m_iStatusThreadCount, n);
    DebugOutputPrinterInfo();
}

void VexaPrinterToolWidget::SlotUpdatePrinterStatus(int row)
{
    stPrinterManager printer;
    {
        QMutexLocker lock(&m_mutexPrinterList);
        // A report waits in the event queue and its worker outlives a shrinking list, so the row
        // may no longer exist.
        if (row < 0 || row >= m_listPrinterManager.size())
            return;
        printer = m_listPrinterManager.at(row);
    }
    QTableWidget *table = form->tableDeviceManage;
    // The list can grow before SlotUpdatePrinterList has added the matching table rows.
    if (row >= table->rowCount())
        return;

    const stPrinterState &state = printer.stState;
    const QString &name = printer.stInfo.strName;
    double toner = static_cast<double>(state.dwRemainingToner);
    // The standard layout counts in hundredths of a percent: 7550 is shown as 75.50%. A ZQ value
    // of 75 is already a percentage and is shown as 75.00%.
    if (!isZQPrinter(name))
        toner /= 100.0;
    const QString tonerText = QString::asprintf("%.2f%%", toner);

    // The enumerations come from the mappings, which never leave their tables.
    QString statusText;
    // An error takes over the status cell and suppresses any warning; only the first code of a
    // list is shown.
    if (!state.listErrorCode.isEmpty()) {
        statusText = c_strErrorDescText[state.listErrorCode.first()][m_iLanguage];
        m_pNotifier->ShowMessage(name, statusText, QSystemTrayIcon::Critical, kMessageMs);
    } else {
        statusText = c_strStatusLanguageText[state.enCurrentStatus][m_iLanguage];
        if (!state.listWarningCode.isEmpty()) {
            const QString warning = c_strErrorDescText[state.listWarningCode.first()][m_iLanguage];
            m_pNotifier->ShowMessage(name, warning, QSystemTrayIcon::Warning, kMessageMs);
            // The warning joins the status text only while printing, in brackets after it. In
            // other states it appears just as a tray message.
            if (state.enCurrentStatus == PRINTER_STATUS_PRINTING)
                statusText += QLatin1Char('(') + warning + QLatin1Char(')');
        }
    }
    if (QTableWidgetItem *item = table->item(row, ColumnToner))
        item->setText(tonerText);
    if (QTableWidgetItem *item = table->item(row, ColumnStatus))
        item->setText(statusText);
    DebugOutputPrinterStatus(row);
}

void VexaPrinterToolWidget::closeEvent(QCloseEvent *event)
{
    // Ignored in both cases, so Qt does not close the window itself; it is hidden here or by the
    // exit action.
    event->ignore();
    // Without a tray nothing would bring the window back: closing it ends
    // the monitor, as the tray's exit entry does.
    if (!TrayAvailable()) {
        SlotTrayActionExit();
        return;
    }
    // The workers and the tray icon carry on while the window is hidden.
    hide();
}

void VexaPrinterToolWidget::changeEvent(QEvent *)
{
}

void VexaPrinterToolWidget::DebugOutputPrinterInfo()
{
    qsizetype count = 0;
    {
        // Only the count is read under the lock, so the workers are not held up while the log line
        // is written.
        QMutexLocker lock(&m_mutexPrinterList);
        count = m_listPrinterManager.size();
    }
    // The cast matches %d, which expects an int, while qsizetype is wider on 64-bit systems.
    WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QStringLiteral("printer count %d"), static_cast<int>(count));
}

void VexaPrinterToolWidget::DebugOutputPrinterStatus(int row)
{
    WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QStringLiteral("printer %d status"), row);
}
