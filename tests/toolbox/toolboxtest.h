#ifndef TESTS_TOOLBOX_TOOLBOXTEST_H
#define TESTS_TOOLBOX_TOOLBOXTEST_H

// Helpers of the toolbox page tests: a printer list file under the test
// install root, a recorder that answers the pages' message boxes, and
// screenshots into the build tree.

#include "installroot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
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

struct SeenBox
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QStringList buttons;
};

// Answers every message box that comes up while it lives: records it and
// presses the next button of `answers` (by its text), "确  定" once the
// answers are used up.
class BoxRecorder : public QObject
{
public:
    explicit BoxRecorder(QStringList answers = {}) : m_answers(std::move(answers))
    {
        // A box is recorded as it shows: one that the program closes again
        // within its first event-loop pass would slip between two polls.
        qApp->installEventFilter(this);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start();
    }

    QStringList Texts() const
    {
        QStringList texts;
        for (const SeenBox &box : seen)
            texts << box.text;
        return texts;
    }

    QList<SeenBox> seen;

private:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                Record(box);
        }
        return false;
    }

    void Record(QMessageBox *box)
    {
        if (box->property("toolboxtest.recorded").toBool())
            return;
        box->setProperty("toolboxtest.recorded", true);
        SeenBox record;
        record.icon = box->icon();
        record.title = box->windowTitle();
        record.text = box->text();
        for (QAbstractButton *button : box->buttons())
            record.buttons << button->text();
        seen << record;
    }

    void Poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("toolboxtest.answered").toBool())
            return;
        box->setProperty("toolboxtest.answered", true);
        Record(box);
        const QString wanted = m_answers.isEmpty() ? QStringLiteral("确  定") : m_answers.takeFirst();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == wanted) {
                button->click();
                return;
            }
        }
        box->reject();
    }

    QStringList m_answers;
    QTimer m_timer;
};

// Saves the widget as <build>/screenshots/<name>.png.
inline bool SaveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(VEXA_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return widget->grab().save(dir + "/" + name + ".png");
}

}  // namespace toolboxtest

#endif
