#ifndef CLIENT_MAINWINDOW_H
#define CLIENT_MAINWINDOW_H

// The one window of scanner-app: it owns the scan thread object, the page
// list, the scan profile and the worker threads, and carries the settings
// panel, the policies, the scan road, the page review and saving.
//
// The slots are split by concern over mainwindow_*.cpp: life cycle
// (mainwindow.cpp), scanner discovery, settings and policies, the advanced
// page, scan control, page editing, saving and OCR.

#include "libimageprocess.h"
#include "profile.h"
#include "vexascansdk.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace Ui {
class MainWindow;
}

class BgWidget;
class CScanProgressCtrl;
class PreviewWidget;
class QCloseEvent;
class QThread;
class QTimer;
class VexaCombBoxItem;
class VexaCombobox;

// The ZQ family flag of the current scan: it decides the page file format,
// the family flag file and the expected page times.
extern bool g_bIsZqScan;

// File dialogs are the one seam for tests: they can answer in place of the
// user. Empty functions use QFileDialog.
struct MainWindowFileDialogs {
    std::function<QString(const QString &title, const QString &proposal)> saveFileName;
    std::function<QString(const QString &title, const QString &start)> existingDirectory;
};

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // What the background threads may see of the window: one state changed
    // by compare-exchange, so a search, a scan and an OCR run never overlap.
    enum BusyState : int { Idle = 0, Searching = 1, Scanning = 2, Recognising = 3 };

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The window and its profile; null when no window exists (before the
    // first and once it is being destroyed).
    static MainWindow *getInstancePtr();
    static vexa::profile *getConfig();
    static bool isZQScanner(const QString &model);
    static void SetZqScan(const QString &model);
    static std::string toLocalstdString(const QString &text);
    static QString toLocalQString(const std::string &text);
    static int valueToInt(double value);
    static double valueToDouble(int value);
    static MainWindowFileDialogs &fileDialogs();

    // The model text of the open scanner (read by the resolution lists).
    QString currentModel() const { return m_currentModel; }

    // Steps of the construction and the shared state (public for the
    // window's own units and for tests).
    void initUI();
    void initSignalAndSlot();
    void initAdvancePage();
    void initVexasdk();
    bool verifySaveDir();
    static bool DelDir(const QString &path);

    void genSettingInfo();
    void setPolicy(vexa::policy_ptr policy);
    void toPolicy(vexa::policy_ptr policy, const QString &name = QString());
    vexa::policy_ptr getLastPolicy();
    QString recursivePolicyList(QString name, QStringList names, QString base, int n);
    void saveAdvanceSetting();
    void setParperSize();
    QImage *getShowImage(int index);
    void genOCRFile();
    void genOCRFileFor(int index);
    // The file name rule expanded into one path component.
    QString expandFileRule() const;

    // Not a by-name slot: Qt 6 has no currentIndexChanged(QString), so it is
    // connected by hand, after the index slot.
    void on_cbx_scanners_currentIndexChanged(const QString &text);
    // Connected to the policy combo box by hand (no form object carries that
    // name, so a slot would draw a by-name connection warning).
    void on_combo_policy_indexChanged(int index);

    // Read by tests.
    BusyState busyState() const { return BusyState(m_busy.load()); }
    const tagSettingInfo &jobSettings() const { return m_settingInfo; }
    vexa::Libimageprocess &pageList() { return m_imageProcess; }
    int selectedPage() const { return m_selectedIndex; }
    VexaCombobox *policyCombo() const { return m_policyCombo; }
    BgWidget *previewCanvas() const { return m_bgWidget; }
    Ui::MainWindow *form() const { return ui; }
    bool savedFlag() const { return m_saved; }

signals:
    void changeBGImage(QImage image);
    void hideRoateButton(bool hide);
    void noScanneravilable();
    void previewWidgetChanged(PreviewWidget *widget);
    void showScanResultSignal();
    void scanFinished();
    void callbackWasErr(int status);
    void loadPicSignal(QString path, int width, int height);
    void closeDialog();
    void continueScane();
    void sigStartFindDev();
    void sigStopFindDev();
    void sigGetDevices(int index);
    void previewImageChanged(QImage image, int index);
    void bigImageChanged(QImage image, int index);
    void sigShowDealingDialog();
    void sigHideDealingDialog();
    void genOCRFinished();
    void sigScanProgressCtrlStart();
    // The poll thread's search result, queued to the GUI thread.
    void sigDevicesFound(std::vector<SANE_Device> devices);

public slots:
    void initUIData();
    void initCoverWidget();

    // Scanner discovery.
    void onTimer();
    void onGetDevices();
    void onStartFindDev();
    void onStopFindDev();
    void setTipForCombox(int index);
    void noAvilableScanner();
    void on_cbx_scanners_currentIndexChanged(int index);
    void on_cbx_scanSource_currentIndexChanged(int index);

    // Settings panel and policies.
    void on_cbx_colorFormat_currentIndexChanged(int kind);
    void on_cbx_saveType_currentIndexChanged(int kind);
    void on_cbx_resolution_currentIndexChanged(int row);
    void removePolicy(VexaCombBoxItem *item);

    // Advanced settings page.
    void on_pb_advancedSettings_clicked();
    void on_cbx_as_paperType_currentIndexChanged(int row);
    void on_cbx_paperUnit_currentIndexChanged(int unit);
    void on_spx_paperWidth_valueChanged(double value);
    void on_spx_paperHeight_valueChanged(double value);
    void on_btn_asConfirm_clicked();
    void on_btn_asCancel_clicked();
    void on_btn_asDefault_clicked();

    // Scan control.
    void on_pb_scan_clicked();
    void on_btn_widget_imageProcess_scan_clicked();
    void scanPreview();
    void scan(int t = 0);
    void cancelScan();
    void on_pb_mainCancel_clicked();
    void onErrCallback(int errCode);
    void onScanPageCompleteCallback(QString fileName, int width, int height);
    void onScanPageProgressCallback(int progress);
    void onScanJobCompleteCallback();
    void loadPic(QString path, int width, int height);
    void scanFinishedslot();
    void showScanResultSlot();
    void genScaningDialog();
    void genKeepScaningDialog();
    void genDealingDialog();
    void dealwithErr(int status);
    void slotScanProgressCtrlUpdate(int percent);

    // Page review and editing.
    void manageScrollstuff(PreviewWidget *widget);
    void showImgDetailWidget(int index);
    void changeImageView(PreviewWidget *widget);
    void roatBigPic(int index);
    void setElimBorderRect(QRect rect);
    void setElimBorderCheakstats(int state);
    void showDealingDialog();
    void hideDealingDialog();
    void on_turnLeftBtn_clicked();
    void on_turnRightBtn_clicked();
    void on_upperBtn_clicked();
    void on_downBtn_clicked();
    void on_delete_current_page_btn_clicked();
    void on_lightnessSlider_valueChanged(int value);
    void on_constractSlider_valueChanged(int value);
    void on_jiupianSlider_valueChanged(int value);
    void on_jiupianCheckBox_stateChanged(int state);
    void on_ckb_ElimBorder_stateChanged(int state);
    void on_changeBgColorCheck_stateChanged(int state);
    void on_sldr_gamma_valueChanged(int value);
    void on_spx_gamma_valueChanged(double value);
    void on_pb_changeBGAll_clicked(bool checked);
    void on_pb_ElimBorder_clicked();
    void on_pb_viewDetail_clicked();
    void on_btn_widget_imageprocess_cancel_clicked();

    // Saving and OCR.
    void on_btn_widget_imageprocess_save_clicked();
    void on_btn_widget_imageprocess_saveAs_clicked();
    void on_btn_selectSaveFilePath_clicked();
    void on_pb_ocr_clicked();
    void saveOcr();
    void showSaveFinishDialog();
    void showSaveUnsuccsessDialog();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onDevicesFound(std::vector<SANE_Device> devices);
    void prepareSharedFiles();
    void writeFamilyFlagFile();
    bool ensureScanWorkFolder();
    void redisplayPage(int index);
    void setPageControlsEnabled(bool enabled);
    // Waits for the OCR worker and ends its busy state; the run's text file,
    // or empty when it is not kept (removed).
    QString endOcrRun(bool keepText);
    bool saveTo(const QString &path, bool replace);
    // Takes the scanner for a job (the busy state); false, with the "Device
    // busy" box and nothing else changed, while a job or a search runs.
    bool claimScanner();
    // Starts a job on the scanner claimScanner() took.
    void startClaimedJob();
    bool busy() const { return m_busy.load() != Idle; }
    QString chooseSaveFolder();
    void warn(const QString &text);

    Ui::MainWindow *ui = nullptr;
    VexaScanSDK *m_sdk = nullptr;
    vexa::Libimageprocess m_imageProcess;
    vexa::profile m_profile;
    VexaCombobox *m_policyCombo = nullptr;
    BgWidget *m_bgWidget = nullptr;
    std::vector<SANE_Device> m_devices;

    QThread *m_pollThread = nullptr;
    QTimer *m_pollTimer = nullptr;
    QThread *m_progressThread = nullptr;
    CScanProgressCtrl *m_progressCtrl = nullptr;
    QThread *m_ocrThread = nullptr;
    bool m_ocrResult = false;
    bool m_scannersEnabledBeforeOcr = false;
    QString m_ocrTextFile;

    // Fixed item lists.
    QList<QByteArray> m_formatList, m_resolutionList, m_feederResolutionList, m_zqResolutionList,
        m_zqFeederResolutionList, m_colorList, m_sourceList, m_policyList, m_paperList, m_unitList,
        m_qualityList;
    QString m_defaultFileRule;
    QString m_picture, m_document, m_addPolicy, m_lastConfiguration, m_custom;
    QString m_saveSuccess, m_saveFail, m_scanFail, m_errorTitle;

    // Shared with the poll thread.
    static constexpr int64_t kNeverSeen = INT64_MIN;
    std::atomic<int64_t> m_lastPrinterListTime{kNeverSeen};
    std::atomic<int> m_busy{Idle};
    std::atomic<bool> m_closeRequest{false};

    QString m_currentModel;
    QString m_lastUsedScanner;
    bool m_hasFeeder = true;
    bool m_noScanner = false;
    bool m_preview = false;
    bool m_previewShown = false;
    bool m_addingPolicy = false;
    bool m_continueOffer = false;
    bool m_saved = false;
    bool m_keepScanning = false;
    // The running job's cancel was asked for by the user (Cancel, a close).
    bool m_cancelAsked = false;
    bool m_loadingPage = false;
    bool m_tearingDown = false;
    int m_selectedIndex = -1;
    int m_pageCounter = 1;
    double m_scaleX = 216.0 / 268.0;
    double m_scaleY = 0;
    int m_paperUnit = 0;
    tagSettingInfo m_settingInfo;
    QStringList m_leftOverFiles;
    // Decoded strip thumbnails by page, reused by rebuilds of the strip.
    QList<QImage> m_thumbnails;
};

#endif
