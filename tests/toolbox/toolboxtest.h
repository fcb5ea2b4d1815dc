#ifndef TESTS_TOOLBOX_TOOLBOXTEST_H
#define TESTS_TOOLBOX_TOOLBOXTEST_H

// Helpers of the toolbox page tests: a printer list file under the test
// install root, the answerer of the pages' message boxes, and
// screenshots into the build tree.

#include "boxanswerer.h"
#include "installroot.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

namespace toolboxtest {

// Points the install tree at `root` for the rest of the process.
inline bool UseTemporaryRoot(const QTemporaryDir &root)
{
    if (!root.isValid())
        return false;
    InstallRoot::SetRootForTests(root.path());
    return true;
}

inline QByteArray Bytes(const unsigned char *p, int n)
{
    return QByteArray(reinterpret_cast<const char *>(p), n);
}

struct PrinterEntry
{
    QString name;
    QString model;
    int connectType = 1;
    QString port;
    QString uri;
};

// A USB printer of the model table: port "<urlModel>?serial=<serial>".
inline PrinterEntry UsbPrinter(const QString &name, const QString &urlModel, const QString &serial,
                               const QString &model = QStringLiteral("KR8850 Pro"))
{
    const QString port = urlModel + "?serial=" + serial;
    return {name, model, 1, port, "usb://Telmor/" + port};
}

inline PrinterEntry NetPrinter(const QString &name, const QString &address,
                               const QString &model = QStringLiteral("KR8850 Pro"))
{
    return {name, model, 2, address, "socket://" + address + ":9100"};
}

// Writes cfg/printerlist.ini under `root`; an empty list removes the file.
inline bool WritePrinterList(const QString &root, const QList<PrinterEntry> &printers)
{
    QDir().mkpath(root + "/cfg");
    const QString path = root + "/cfg/printerlist.ini";
    QFile::remove(path);
    if (printers.isEmpty())
        return true;
    QString text = "[Main]\nCount=" + QString::number(printers.size()) + "\n";
    for (int i = 0; i < printers.size(); ++i) {
        const PrinterEntry &p = printers.at(i);
        text += "[printer_" + QString::number(i) + "]\nName=" + p.name + "\nModel=" + p.model +
                "\nConnectType=" + QString::number(p.connectType) + "\nPort=" + p.port +
                "\nURI=" + p.uri + "\n";
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(text.toUtf8()) > 0;
}

// The suite's answerer for the pages' message boxes; without an answer a box
// gets its "确  定".
using testsupport::BoxAnswerer;
using testsupport::SeenBox;

// Saves the widget as <build>/screenshots/<name>.png.
inline bool SaveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(VEXA_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return widget->grab().save(dir + "/" + name + ".png");
}

}  // namespace toolboxtest

#endif
