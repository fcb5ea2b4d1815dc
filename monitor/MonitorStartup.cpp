#include "MonitorStartup.h"

#include "VexaPrinterToolWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

namespace {

const char kTitle[] = "澜拓激光打印机助手";
// The command column of `ps -A` holds at most 15 characters of a name.
constexpr int kNameLength = 15;

void ShowAlreadyRunning()
{
    const QString title = QString::fromUtf8(kTitle);
    QMessageBox box(QMessageBox::Information, title, title + QStringLiteral("已经处于运行中！"), QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确  定"));
    box.exec();
}

}  // namespace

bool CheckIsRunning()
{
    const QString name = QCoreApplication::applicationName().left(kNameLength);
    // Read through a pipe: no temporary file that another user could plant
    // or that two starts could share.
    QProcess ps;
    ps.setStandardErrorFile(QProcess::nullDevice());
    ps.start(QStringLiteral("ps"), {QStringLiteral("-A")});
    if (!ps.waitForStarted() || !ps.waitForFinished())
        return false;
    const QString output = QString::fromLocal8Bit(ps.readAllStandardOutput());

    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    int count = 0;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (!line.contains(name, Qt::CaseSensitive))
            continue;
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        if (fields.size() >= 4 && fields.at(3).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count > 1;
}

bool CheckIsHide(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]).compare(QLatin1String("-hide"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int RunStatusMonitor(QApplication &app, int argc, char **argv)
{
    if (CheckIsRunning()) {
        ShowAlreadyRunning();
        return 0;
    }
    auto window = std::make_unique<VexaPrinterToolWidget>(nullptr);
    // Only a tray could bring a hidden window back.
    if (CheckIsHide(argc, argv) && VexaPrinterToolWidget::TrayAvailable())
        window->hide();
    else
        window->show();
    const int result = app.exec();
    // The window joins its worker threads before the application goes.
    window.reset();
    return result;
}
