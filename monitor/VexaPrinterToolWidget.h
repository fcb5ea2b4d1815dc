#ifndef MONITOR_VEXAPRINTERTOOLWIDGET_H
#define MONITOR_VEXAPRINTERTOOLWIDGET_H

#include "PrinterStatusDef.h"

#include <QList>
#include <QMutex>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>
#include <optional>

class AppSetting;
class QAction;
class QMenu;
class QThread;
class TrayNotifier;
class TrdDeviceManage;
class TrdGetPrinterStatus;

namespace Ui {
class VexaPrinterToolWidget;
}

// The monitor's window and tray controller, and the owner of every worker
// thread: one printer list worker, one status worker per table row.
class VexaPrinterToolWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VexaPrinterToolWidget(QWidget *parent = nullptr);
    ~VexaPrinterToolWidget() override;

    static bool isZQPrinter(const QString &name);
    // Whether the desktop shows tray icons. Without a tray a hidden monitor
    // could not be reached again, so it is never hidden there.
    static bool TrayAvailable();
    // Test seam: the answer of TrayAvailable() from now on (none: ask the desktop).
    static void SetTrayAvailableForTests(std::optional<bool> available);

    // Replaces where tray messages go (the default shows them at the tray icon).
    void SetTrayNotifier(std::unique_ptr<TrayNotifier> notifier);
    int StatusThreadCount() const { return m_iStatusThreadCount; }
    AppSetting *SettingDialog() const { return m_pAppSetting; }

signals:
    void SgnManageThreadStart();
    void SgnStatusThreadStart();
    void SgnThreadQuit();

public slots:
    void SlotActivatedTrayIcon(QSystemTrayIcon::ActivationReason reason);
    void SlotTrayActionShow();
    void SlotTrayActionUpdateFW();
    void SlotTrayActionSetting();
    void SlotTrayActionExit();
    void SlotUpdatePrinterStatus(int row);
    void SlotUpdatePrinterList();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void SetupTable(float factor);
    void SetupTray();
    void StartDeviceManage();
    void StartStatusWorker(int index);
    static void JoinThread(QThread *thread);
    void DebugOutputPrinterInfo();
    void DebugOutputPrinterStatus(int row);

    const std::unique_ptr<Ui::VexaPrinterToolWidget> form;
    QSystemTrayIcon *m_pTrayIcon = nullptr;
    QMenu *m_pTrayMenu = nullptr;
    QAction *m_pActionShow = nullptr;
    QAction *m_pActionUpdateFW = nullptr;
    QAction *m_pActionSetting = nullptr;
    QAction *m_pActionExit = nullptr;
    QList<TrdGetPrinterStatus *> m_listTrdGetPrinterStatus;
    QList<QThread *> m_listStatusThread;
    TrdDeviceManage *m_pTrdDeviceManage = nullptr;
    QThread *m_pDeviceManageThread = nullptr;
    AppSetting *m_pAppSetting = nullptr;
    QList<stPrinterManager> m_listPrinterManager;
    QMutex m_mutexPrinterList;
    int m_iStatusThreadCount = 0;
    int m_iLanguage = 1;
    std::unique_ptr<TrayNotifier> m_pNotifier;
};

#endif
