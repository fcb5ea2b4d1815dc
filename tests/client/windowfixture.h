#ifndef TESTS_CLIENT_WINDOWFIXTURE_H
#define TESTS_CLIENT_WINDOWFIXTURE_H

// What the scanner window tests stand up: a temporary install tree with the
// stand-in scanner backend, a recorder that answers message boxes as a user
// does, the file-dialog seam and screenshots.

#include "appfont.h"
#include "appstartup.h"
#include "installroot.h"
#include "mainwindow.h"
#include "scantree.h"
#include "testfiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>

namespace windowtest {

// One message box as the user saw it.
struct SeenBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// Looks for a modal message box every few milliseconds, records it and
// presses the next queued answer (the box's default or only button when
// none is queued).
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    void answer(QMessageBox::StandardButton button) { m_answers.push_back(button); }
    const QList<SeenBox> &seen() const { return m_seen; }
    void clear() { m_seen.clear(); }
    QString texts() const
    {
        QStringList all;
        for (const SeenBox &box : m_seen)
            all << box.title + "|" + box.text;
        return all.join(" ; ");
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        m_seen.append({box->icon(), box->windowTitle(), box->text(), box->standardButtons()});
        QAbstractButton *press = nullptr;
        if (!m_answers.empty()) {
            press = box->button(m_answers.front());
            m_answers.pop_front();
        }
        if (!press)
            press = box->defaultButton();
        if (!press && !box->buttons().isEmpty())
            press = box->buttons().first();
        if (press)
            QTimer::singleShot(0, press, [press] { press->click(); });
    }

    QTimer m_timer;
    std::deque<QMessageBox::StandardButton> m_answers;
    QList<SeenBox> m_seen;
};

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
