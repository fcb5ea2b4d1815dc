#ifndef TOOLBOX_AUDITFORM_H
#define TOOLBOX_AUDITFORM_H

#include "baseform.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

class QButtonGroup;
class QLabel;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace audit {
class logdata;
}

namespace Ui {
class AuditForm;
}

// The printer log page: asks a USB printer of the ZQ family to pack its print
// and fault logs, fetches both, expands them, imports them into the audit-log
// store and shows either log ten rows a page, newest first. The download and
// every page query run on the global thread pool; one mutex guards the store,
// the total, the page index and the row lists.
class AuditForm : public BaseForm
{
    Q_OBJECT

public:
    struct stPrintLogInfo
    {
        QString printTime;
        QString userName;
        QString hostName;
        QString fileName;
        QString pages;
        QString copies;
        QString result;
    };
    struct stErrorLogInfo
    {
        QString faultTime;
        QString faultType;
        QString result;
        QString printTime;
        QString userName;
        QString hostName;
        QString fileName;
        QString pages;
        QString copies;
    };

    // Rows per page.
    static constexpr int kPageRows = 10;
    // A log may expand this much before it is refused.
    static constexpr int kMaxExpandedLog = 256 * 1024 * 1024;
    // The pack-status poll gives up after this many polls, 1 s apart.
    static constexpr int kPackStatusPolls = 60;

    explicit AuditForm(QWidget *parent = nullptr);
    ~AuditForm() override;

    void InitForm() override;

    // Expands the LZ5 block `source` into `destination`; false when it does
    // not expand (the destination is then empty) or cannot be read.
    static bool DecompressLog(const QString &source, const QString &destination);
    bool CheckIsT47ZQPrinter(int pid) const;

signals:
    void SgnRadioPrintLogClicked(bool checked);
    void SgnRadioErrorLogClicked(bool checked);
    void SgnUpdatePrintLogTable();
    void SgnUpdateErrorLogTable();
    void SgnCloseWaitingBox();

public slots:
    void OnComboBoxDeviceChanged(int index) override;
    void OnButtonGetClicked();
    void OnButtonPageUpClicked();
    void OnButtonPageDownClicked();
    void OnRadioPrintLogClicked(bool checked);
    void OnRadioErrorLogClicked(bool checked);
    void SoltUpdatePrintLogTable();
    void SoltUpdateErrorLogTable();
    void SoltCloseWaitingBox();

private:
    // Printer exchanges, run by the download task.
    int SendDevCmd_PackLogs(int vid, int pid, const QString &port);
    int CheckDevStatus_PackLogs(int vid, int pid, const QString &port);
    int SendDevCmd_DelLogs(int vid, int pid, const QString &port);
    int CommWithDeviceLoop(int vid, int pid, const QString &port, const std::string &localPath,
                           const std::string &devicePath);
    // Fetches both logs into new files of auditlog/, whose names it returns
    // (empty when not created): 0, or 1 (pack request), 3 (packing failed),
    // 4 (a transfer failed).
    int getFileFromDev(const QString &port, QString &printPath, QString &faultPath);

    void GetLogdata(const stPrinterInfo &printer, bool printChosen);
    void GetPrintLogFromSql();
    void GetErrorLogFromSql();
    void StartQuery(bool printLog);
    void StartTask(std::function<void()> task);
    void StartWaitingBox();
    // Callers hold m_mutex.
    void DeleteLogdata();
    void ShowLog(bool printLog);
    // The current page of one log into `target`, under the mutex; false when
    // there is no store, no such page or the query failed.
    template <typename Record, typename Info, typename Query, typename Convert>
    bool QueryPage(QList<Info> &target, Query query, Convert convert);
    // Shows a copy of `rows` (taken under the mutex) and the range label;
    // an empty list changes nothing.
    template <typename Row, typename Cells>
    void FillTable(const QList<Row> &rows, Cells cells);
    // Sleeps for about `ms`, returning early (false) when the page goes.
    bool Pause(int ms);

    Ui::AuditForm *m_ui;
    QPushButton *m_buttonGet;
    QPushButton *m_buttonPageUp;
    QPushButton *m_buttonPageDown;
    QLabel *m_labelRange;
    QTableWidget *m_tableWidget;
    QRadioButton *m_radioPrintLog;
    QRadioButton *m_radioErrorLog;
    QButtonGroup *m_radioGroup;
    QPointer<QMessageBox> m_waitingBox;

    QMutex m_mutex;
    std::unique_ptr<audit::logdata> m_logdata;
    qint64 m_total = 0;
    qint64 m_pageIndex = 0;
    QList<stPrintLogInfo> m_printRows;
    QList<stErrorLogInfo> m_errorRows;

    QList<QFuture<void>> m_tasks;   // GUI thread only
    std::atomic<bool> m_closing{false};
};

#endif
