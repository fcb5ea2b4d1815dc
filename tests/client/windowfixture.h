#ifndef TESTS_CLIENT_WINDOWFIXTURE_H
#define TESTS_CLIENT_WINDOWFIXTURE_H

// What the scanner window tests stand up: a temporary install tree with the
// stand-in scanner backend, the answerer of the message boxes, the
// file-dialog seam and screenshots.

#include "appfont.h"
#include "appstartup.h"
#include "boxanswerer.h"
#include "installroot.h"
#include "mainwindow.h"
#include "scantree.h"
#include "testfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace windowtest {

// The suite's answerer: without a queued answer a box gets its Ok, else its
// default or only button.
using testsupport::BoxAnswerer;
using testsupport::SeenBox;

// A temporary install tree with the stand-in backend and the given
// configuration lines (format: the top of fakesane.cpp); calls are logged.
class ScanTree
{
public:
    explicit ScanTree(const QString &config, const QImage &sheet = fakesane::TextPage(0, QSize(425, 550)))
    {
        m_ok = m_dir.isValid() && QDir().mkpath(root() + "/scan/tmp") && QDir().mkpath(root() + "/cfg") &&
               QDir().mkpath(root() + "/home") && fakesane::WriteSheet(root() + "/scan/sheet.ppm", sheet);
        QFile list(root() + "/cfg/printerlist.ini");
        m_ok = m_ok && list.open(QIODevice::WriteOnly) && list.write("[Main]\nCount=0\n") > 0;
        list.close();
        m_ok = m_ok && fakesane::InstallBackend(root(), "log calls.log\nhotplug\n" + config);
        InstallRoot::SetRootForTests(root());
        qputenv("HOME", QFile::encodeName(root() + "/home"));
    }
    bool ok() const { return m_ok; }
    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return root() + "/" + relative; }
    QStringList calls() const
    {
        return QString::fromLocal8Bit(testsupport::readAll(fakesane::CallLogPath(root()))).split('\n', Qt::SkipEmptyParts);
    }
    // The backend's lines about the options set for a job, in order.
    QStringList optionsSet() const
    {
        QStringList set;
        for (const QString &line : calls())
            if (line.startsWith("control_option") && line.contains(" set"))
                set << line;
        return set;
    }
    // Lines that report two calls overlapping or a call outside init..exit.
    QStringList violations() const { return calls().filter("VIOLATION"); }
    bool rewriteConfig(const QString &config) const
    {
        return fakesane::InstallBackend(root(), "log calls.log\nhotplug\n" + config, QString());
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// The common scanners of the tests: a flatbed scanner, one with a feeder and
// a ZQ family scanner with a feeder (JPEG pages), all serving sheet.ppm.
inline QString ThreeScanners(const QString &extra = QString())
{
    return QStringLiteral(
               "device fake:flatbed Telmor \"Telmor KR5500\" \"flatbed scanner\"\n"
               "device fake:feeder Telmor \"Telmor KR6600\" \"multi-function peripheral\" adf\n"
               "device fake:zq Telmor \"Telmor KR8850 Pro\" \"multi-function peripheral\" adf\n"
               "flatbed sheet.ppm\n") +
           extra;
}

// The pictures, the font and the style sheet scanner-app applies, so
// screenshots show the window as a user sees it.
inline void ApplyAppLook()
{
    ApplyAppFont();
    qApp->setStyleSheet(ScannerAppStyleSheet());
}

// Saves the window as it looks into the build tree's screenshot folder.
inline void Screenshot(QWidget *window, const QString &name)
{
    const QString folder = QStringLiteral(VEXA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    window->grab().save(folder + "/" + name + ".png");
}

}  // namespace windowtest

#endif
