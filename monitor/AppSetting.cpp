/*
 * Shows a small fixed-size form whose check box says whether a desktop entry exists in the user's
 * autostart folder. The file system holds the state: InitOption reads it into the box, and
 * SaveOption turns the box back into a copied or removed file. OK saves and then reads again,
 * while Cancel and the window's close button drop the edit by reading again. In each case the form
 * is hidden rather than closed, so the same object can be shown again.
 */
#include "AppSetting.h"

#include "MonitorScreen.h"
#include "ui_AppSetting.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Used for both the source and the target file. After a rename, entries already copied under the
// old name would still start the program while the switch reads as off.
const char kEntryName[] = "telmor-k382-tool-autostart.desktop";
}

AppSetting::AppSetting(QWidget *parent)
    : QWidget(parent), ui(new Ui::AppSetting)
{
    ui->setupUi(this);
    // The exact float comparison works because DesktopScaleFactor returns the literal 1.0f for
    // desktops up to 1920 pixels wide.
    if (DesktopScaleFactor() != 1.0f) {
        ScaleControl(this);
        ScaleControl(ui->checkBoxAutoStart);
        ScaleControl(ui->pushButtonOK);
        ScaleControl(ui->pushButtonCancel);
    }
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    // Has to follow the scaling: it freezes the size reached so far, and a later resize would be
    // held to it.
    setFixedSize(width(), height());
    setWindowTitle(QStringLiteral("设置"));
    // Needs the final size, and replaces the position that ScaleControl gave the window itself.
    CentreOnDesktop(this);
    ui->checkBoxAutoStart->setText(QStringLiteral("开机启动"));
    ui->pushButtonOK->setText(QStringLiteral("确定"));
    ui->pushButtonCancel->setText(QStringLiteral("取消"));
    InitOption();
}

AppSetting::~AppSetting()
{
    delete ui;
}

QString AppSetting::AutoStartDir()
{
    return QDir::homePath() + QStringLiteral("/.config/autostart/");
}

QString AppSetting::AutoStartTargetFile()
{
    return AutoStartDir() + QString::fromUtf8(kEntryName);
}

QString AppSetting::AutoStartSourceFile()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromUtf8(kEntryName);
}

bool AppSetting::ReadAutoStartOption()
{
    return QFileInfo::exists(AutoStartTargetFile());
}

// False does not always mean that the switch is in the wrong position: removing an absent entry
// and copying over an existing one both return false, though the wanted state already holds.
bool AppSetting::SaveAutoStartOption(bool on)
{
    if (!on)
        return QFile::remove(AutoStartTargetFile());
    // QFile::copy does not create missing folders, and a new account may have no autostart folder
    // yet.
    QDir().mkpath(AutoStartDir());
    // QFile::copy never replaces an existing entry: the user's own edits stay.
    return QFile::copy(AutoStartSourceFile(), AutoStartTargetFile());
}

void AppSetting::InitOption()
{
    ui->checkBoxAutoStart->setChecked(ReadAutoStartOption());
}

bool AppSetting::SaveOption()
{
    // A partially checked box counts as on.
    return SaveAutoStartOption(ui->checkBoxAutoStart->checkState() != Qt::Unchecked);
}

void AppSetting::ScaleControl(QWidget *widget)
{
    // Works from the widget's present geometry, so a second call would scale it again. With factor
    // 2, a control 75 wide at x 30 becomes 150 wide at x 60.
    const float factor = DesktopScaleFactor();
    widget->resize(ScaledLength(widget->width(), factor), ScaledLength(widget->height(), factor));
    widget->move(ScaledLength(widget->x(), factor), ScaledLength(widget->y(), factor));
}

void AppSetting::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps Qt from closing the widget; the Cancel path then hides it and
    // discards an unsaved tick.
    event->ignore();
    on_pushButtonCancel_clicked();
}

// Connected by name: setupUi links on_<object>_<signal> slots to the matching child, so renaming
// the slot or the button alone breaks the link without a compile error.
void AppSetting::on_pushButtonOK_clicked()
{
    hide();
    SaveOption();
    // The result of the save is not examined; reading the folder again makes the box show what is
    // really there, also after a failed copy or removal.
    InitOption();
}

void AppSetting::on_pushButtonCancel_clicked()
{
    hide();
    InitOption();
}
