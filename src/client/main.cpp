// scanner-app: one instance per machine, the application font, icon,
// translations and style sheet, then the main window.

#include "appstartup.h"
#include "installroot.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

int main(int argc, char **argv)
{
    // Tested before QApplication exists, so a second instance leaves with code 0 without creating
    // any window. Only the result 1 ends the program here.
    if (already_running(QFile::encodeName(InstallRoot::ScanInstanceLockFile()).constData()) == 1)
        return 0;
    QApplication app(argc, argv);
    QFont font;
    GetAppFont(font);
    QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/new/resource/Telmor_Scan_Logo.ico")));

    QTranslator own;
    QTranslator qt;
    if (QLocale().language() == QLocale::Chinese) {
        qDebug() << "use chinese";
        (void)own.load(QStringLiteral(":/setting/telmor_ui.qm"));
        (void)qt.load(QStringLiteral(":/setting/qt_zh_CN.qm"));
    }
    // Installed before the window is built, because its constructor fetches the list texts through
    // translate(). Both translators live until main returns, as the application keeps only
    // pointers to them.
    QApplication::installTranslator(&own);
    QApplication::installTranslator(&qt);

    MainWindow window;
    window.show();
    app.setStyleSheet(ScannerAppStyleSheet());
    return app.exec();
}
