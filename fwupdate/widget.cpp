/*
 * Drives a firmware update from one window: the table lists the USB printers, the path field names
 * the image and the update button sends it through FWUpdateTask(). Row i of the table belongs to
 * entry i of m_listPrinterInfo, so RefreshDeviceTable() rebuilds both together. The update handler
 * checks the selection, the file and the model, asks the user, reads the image into memory and
 * then tries to send it up to three times. The transfer blocks the GUI thread, so the window
 * doesn't respond until it ends.
 */
#include "widget.h"

#include "ui_widget.h"

#include "UtilPrinterList.h"
#include "fwupdatetask.h"
#include "installroot.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <limits>

namespace {

const QString kTitle = QStringLiteral("澜拓激光打印机升级助手");

Widget::FileDialogHook &FileDialog()
{
    // Built on first use, so it doesn't depend on the order in which static objects start. An
    // empty hook means the real file dialog.
    static Widget::FileDialogHook hook;
    return hook;
}

}  // namespace

void Widget::SetFileDialogForTests(FileDialogHook hook)
{
    FileDialog() = std::move(hook);
}

Widget::Widget(QWidget *parent)
    : QWidget(parent), ui(new Ui::Widget), m_blockTimeoutMs(kFWBlockTimeoutMs)
{
    // Must come first, as it creates the widgets used below. It also connects the
    // on_<object>_clicked slots by name, so renaming a button or a slot breaks the link without a
    // compile error.
    ui->setupUi(this);
    InitUI();
    InitDeviceTable();
    RefreshDeviceTable();
}

Widget::~Widget()
{
    delete ui;
}

void Widget::InitUI()
{
    setWindowIcon(QIcon(QStringLiteral(":/resource/telmor_logo.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setFixedSize(size());
    setWindowTitle(kTitle);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        // Half of the spare room goes to each side: a desktop 1920 wide and a window 400 wide give
        // x = 760.
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
    }
    ui->label->setText(QStringLiteral("选择您要升级的打印机："));
    ui->label_2->setText(QStringLiteral("选择您要升级的固件："));
    ui->buttonRefresh->setText(QStringLiteral("刷新列表"));
    ui->buttonBrowse->setText(QStringLiteral("浏览"));
    ui->buttonOK->setText(QStringLiteral("一键升级"));
    ui->buttonRefresh->setDefault(true);
}

void Widget::InitDeviceTable()
{
    QTableWidget *table = ui->tablePrinterList;
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({QStringLiteral("打印机名称"), QStringLiteral("打印机型号"),
                                      QStringLiteral("连接方式"), QStringLiteral("连接状态")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
}

// Hides the global function of the same name inside the class, so the body needs "::" to reach the
// shared reader instead of calling itself.
QList<stPrinterInfo> Widget::GetPrinterInfo()
{
    // The shared reader sees the file as it now stands and gives a record of
    // connection type 0 for a missing group or key; the updater keeps USB ones.
    QList<stPrinterInfo> printers = ::GetPrinterInfo();
    printers.removeIf([](const stPrinterInfo &info) { return info.iConnectType != 1; });
    return printers;
}

void Widget::RefreshDeviceTable()
{
    m_listPrinterInfo = GetPrinterInfo();
    QTableWidget *table = ui->tablePrinterList;
    // Deletes the old items but keeps the headers; the table owns the new items set below and
    // frees them.
    table->clearContents();
    table->setRowCount(int(m_listPrinterInfo.size()));
    for (int i = 0; i < m_listPrinterInfo.size(); ++i) {
        const stPrinterInfo &printer = m_listPrinterInfo.at(i);
        // The status record only says the printer is connected when it is
        // there; a name that could step out of cfg/ never names one.
        const bool connected = IsSafeQueueName(printer.strName)
            && QFileInfo(InstallRoot::StatusRecordFile(printer.strName)).isFile();
        table->setItem(i, 0, new QTableWidgetItem(printer.strName));
        table->setItem(i, 1, new QTableWidgetItem(printer.enType));
        table->setItem(i, 2, new QTableWidgetItem(QStringLiteral("USB")));
        table->setItem(i, 3, new QTableWidgetItem(connected ? QStringLiteral("已连接")
                                                            : QStringLiteral("未连接")));
    }
}

void Widget::on_buttonRefresh_clicked()
{
    RefreshDeviceTable();
}

void Widget::on_buttonBrowse_clicked()
{
    QString start = ui->lineFilePath->text();
    if (start.isEmpty())
        start = QDir::homePath();
    const QString caption = QStringLiteral("选择您要升级的固件：");
    const QString filter = QStringLiteral("fw Files(*.fls *.fw)");
    const QString chosen = FileDialog() ? FileDialog()(this, caption, start, filter)
                                        : QFileDialog::getOpenFileName(this, caption, start, filter);
    // An empty answer means the dialog was cancelled, so the former path stays.
    if (!chosen.isEmpty())
        ui->lineFilePath->setText(chosen);
}

bool Widget::GetPrinterVidPid(QString model, int &vid, int &pid)
{
    const stModelInfo *row = ModelRowOfMakeModel(model);
    // For an unknown model vid and pid keep the caller's values.
    if (!row)
        return false;
    vid = row->vid;
    pid = row->pid;
    return true;
}

// A failure before the allocation leaves *data null, but a short read returns false with the
// buffer already handed over. The caller therefore has to free *data on failure too.
bool Widget::CheckFWFile(QString path, char **data, int &length)
{
    *data = nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // The length travels as an int, so a file above 2147483647 bytes is refused before the cast
    // below could cut its size.
    if (size <= 0 || size > std::numeric_limits<int>::max())
        return false;
    length = int(size);
    char *buffer = new (std::nothrow) char[size_t(length)];
    if (!buffer)
        return false;
    *data = buffer;
    return file.read(buffer, length) == length;
}

namespace {

int RunBox(const QString &text, bool withCancel)
{
    QMessageBox box(QMessageBox::Information, kTitle, text, QMessageBox::NoButton, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QPushButton *ok = box.addButton(QMessageBox::Ok);
    ok->setText(QStringLiteral("确  定"));
    if (withCancel) {
        QPushButton *cancel = box.addButton(QMessageBox::Cancel);
        cancel->setText(QStringLiteral("取  消"));
        // Enter then picks Cancel, so a stray key press doesn't confirm the question.
        box.setDefaultButton(cancel);
    }
    box.exec();
    // Closing the box without a click counts as its escape button: Ok when that stands alone,
    // otherwise Cancel.
    return box.standardButton(box.clickedButton());
}

}  // namespace

int Widget::ShowMessageBoxOk(QString text)
{
    return RunBox(text, false);
}

int Widget::ShowMessageBoxOkCancel(QString text)
{
    return RunBox(text, true);
}

void Widget::on_buttonOK_clicked()
{
    const int row = ui->tablePrinterList->currentRow();
    // currentRow() is -1 while no row is current.
    if (row < 0 || row >= m_listPrinterInfo.size()) {
        ShowMessageBoxOk(QStringLiteral("请选择一个打印机进行操作！"));
        return;
    }
    const stPrinterInfo printer = m_listPrinterInfo.at(row);
    QString path = ui->lineFilePath->text();
    if (path.startsWith(QLatin1String("file://"))) {
        path = path.mid(7);
        ui->lineFilePath->setText(path);
    }
    if (!QFileInfo(path).isFile()) {
        ShowMessageBoxOk(QStringLiteral("请检查文件路径！"));
        return;
    }
    int vid = 0, pid = 0;
    // Looked up before the question, so the user is not asked to confirm an update for a model
    // without ids.
    if (!GetPrinterVidPid(printer.enType, vid, pid)) {
        ShowMessageBoxOk(QStringLiteral("不支持该打印机型号！"));
        return;
    }
    if (ShowMessageBoxOkCancel(QStringLiteral("是否升级打印机 ") + printer.strName
                               + QStringLiteral(" ？")) != QMessageBox::Ok)
        return;

    char *data = nullptr;
    int length = 0;
    if (!CheckFWFile(path, &data, length)) {
        // Frees the buffer a short read leaves behind; on a null pointer delete[] does nothing.
        delete[] data;
        ShowMessageBoxOk(QStringLiteral("读取升级文件失败，请检查文件状态！"));
        return;
    }

    int rc = 0;
    // rc keeps the result of the last attempt, which picks the message below. Results of -2, -2
    // and 0 report success, while a -7 after 1048576 sent bytes ends the loop at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        long long sent = 0;
        rc = FWUpdateTask(vid, pid, printer.strPort, data, length, &sent, m_blockTimeoutMs);
        if (rc == 0)
            break;
        QThread::msleep(100);
        // Once part of the image reached the printer, sending it again from
        // the start would hand the printer a broken image followed by a whole
        // one: only an attempt that moved nothing is repeated.
        if (sent > 0)
            break;
    }
    // Freed only after the loop, since each attempt sends the same buffer from its start.
    delete[] data;

    QString message;
    switch (rc) {
    case 0:
        message = QStringLiteral("操作成功，请等待打印机更新完成，更新过程中请勿断开电源。");
        break;
    case -1:
        message = QStringLiteral("设备接口初始化失败！");
        break;
    case -2: case -3: case -4: case -5:
        message = QStringLiteral("连接打印机失败，请检查连接状态！");
        break;
    // A failed transfer, -7, lands here: the printer was found and claimed, but a block did not go
    // through.
    default:
        message = QStringLiteral("与打印机通信失败，请检查打印机状态并重新尝试更新！");
        break;
    }
    ShowMessageBoxOk(message);
}
