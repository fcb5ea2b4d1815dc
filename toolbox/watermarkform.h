#ifndef TOOLBOX_WATERMARKFORM_H
#define TOOLBOX_WATERMARKFORM_H

#include "baseform.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

namespace Ui {
class WatermarkForm;
}

namespace Water {
class CWatermark;
}

// The watermark page: the user's schemes in "watermark/list.ini", a preview
// rendered off the GUI thread, and applying a scheme to a printer (its
// "<queue>_wm.dat" and the choice in "watermark/printer_cfg.ini"). Two states
// on one page: the scheme list, and the editor of one scheme.
class WatermarkForm : public BaseForm
{
    Q_OBJECT

public:
    struct stWatermarkInfo
    {
        QString name;
        QString text;
        QString font;
        QString form;
        int size = 0;
        int density = 0;
        int angle = 0;
        int pos = 0;
    };

    explicit WatermarkForm(QWidget *parent = nullptr);
    ~WatermarkForm() override;   // waits for a running preview render

    void InitForm() override;
    bool CheckIsT47ZQPrinter(int pid);

    // The renderer configured from a scheme, as both the preview and the
    // printer file take it.
    static Water::CWatermark SchemeToRenderer(const stWatermarkInfo &scheme);

public slots:
    void OnComboBoxDeviceChanged(int index) override;
    void OnListWidgetSelectChanged(int row);
    void OnButtonNewClicked();
    void OnButtonEditClicked();
    void OnButtonDeleteClicked();
    void OnButtonSetClicked();
    void OnButtonEditCancelClicked();
    void OnButtonEditSetlicked();
    void OnLineEditTextFinished();
    void OnSpinBoxSizeFinished(int value);

private:
    struct stEditInfo
    {
        QString text;
        int size = 0;
    };

    void GetInitInfo(stWatermarkInfo &info);
    void SetEditState(bool edit);
    void ShowList();
    void ShowEdit();
    void RefreshListWidget();
    void GetWatermarkInfoList();
    bool SaveWatermarkInfo();
    void StoreSchemes();
    QString GetWatermarkSelect(const QString &printer);
    bool SaveWatermarkSelect(const QString &printer, stWatermarkInfo info);
    void ShowPreview(const stWatermarkInfo &info);
    void ClearPreview();
    void UpdateImageLabel();
    void SetPreviewImage(quint64 serial, const std::shared_ptr<const std::vector<unsigned char>> &bmp);
    int FindScheme(const QString &name) const;

    Ui::WatermarkForm *m_ui;
    QList<stWatermarkInfo> m_listWatermarkInfo;   // in file order
    int m_iEditIndex = -1;                        // -1 while a new scheme is made
    stWatermarkInfo m_stEditInfo;
    stEditInfo m_lastEditInfo;

    // Shared with the preview task, under m_mutex.
    QMutex m_mutex;
    stWatermarkInfo m_pendingPreview;   // pending while its text is non-empty
    quint64 m_pendingSerial = 0;
    bool m_previewRunning = false;
    QFuture<void> m_futureThread;

    // GUI thread only: the number of the newest preview request or clear; a
    // render that arrives for an older one is dropped.
    quint64 m_previewSerial = 0;
};

#endif
