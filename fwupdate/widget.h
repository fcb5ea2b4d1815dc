#ifndef FWUPDATE_WIDGET_H
#define FWUPDATE_WIDGET_H

#include "CommonDef.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace Ui {
class Widget;
}

// The firmware updater's window: the USB printers of the printer list, the
// firmware file and the one-click update, which runs on the GUI thread.
class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

    QList<stPrinterInfo> GetPrinterInfo();
    void RefreshDeviceTable();
    bool GetPrinterVidPid(QString model, int &vid, int &pid);
    // Reads the whole file into a new buffer the caller frees with delete[].
    // An empty file is refused: there is no firmware in it to send.
    bool CheckFWFile(QString path, char **data, int &length);
    int ShowMessageBoxOk(QString text);
    int ShowMessageBoxOkCancel(QString text);

    // Seams for tests: the file dialog's answer, and a shorter block time-out
    // than the one a real printer gets.
    using FileDialogHook = std::function<QString(QWidget *parent, const QString &caption,
                                                 const QString &start, const QString &filter)>;
    static void SetFileDialogForTests(FileDialogHook hook);
    void SetBlockTimeoutMsForTests(unsigned int ms) { m_blockTimeoutMs = ms; }

public slots:
    void on_buttonOK_clicked();
    void on_buttonBrowse_clicked();
    void on_buttonRefresh_clicked();

private:
    void InitUI();
    void InitDeviceTable();

    Ui::Widget *ui;
    QList<stPrinterInfo> m_listPrinterInfo;
    unsigned int m_blockTimeoutMs;
};

#endif
