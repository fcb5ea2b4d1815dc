#ifndef TESTS_MONITOR_MONITORRIG_H
#define TESTS_MONITOR_MONITORRIG_H

// A temporary install root with the files the monitor reads, and a worker
// running in a thread of its own against a shared list owned by the test.

#include "TrdDeviceManage.h"
#include "TrdGetPrinterStatus.h"
#include "installroot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace monitorrig {

struct Printer
{
    QString name;
    QString model;
    int connectType;
    QString port;
    QString uri;
};

inline Printer usbPrinter(const QString &name)
{
    return {name, QStringLiteral("KR7750"), 1, QStringLiteral("Telmor/KR7750?serial=") + name,
            QStringLiteral("usb://Telmor/KR7750?serial=") + name};
}

// The install tree of one test; the process keeps pointing at it until the
// next tree is made.
class InstallTree
{
public:
    InstallTree()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("cfg"));
        InstallRoot::SetRootForTests(m_dir.path());
    }

    QString path() const { return m_dir.path(); }

    void writePrinterList(const QList<Printer> &printers) const
    {
        const QString file = InstallRoot::PrinterListFile();
        const QString fresh = file + QStringLiteral(".new");
        QFile::remove(fresh);
        {
            QSettings ini(fresh, QSettings::IniFormat);
            ini.setValue(QStringLiteral("Main/Count"), printers.size());
            for (qsizetype i = 0; i < printers.size(); ++i) {
                ini.beginGroup(QStringLiteral("printer_%1").arg(i));
                ini.setValue(QStringLiteral("Name"), printers[i].name);
                ini.setValue(QStringLiteral("Model"), printers[i].model);
                ini.setValue(QStringLiteral("ConnectType"), printers[i].connectType);
                ini.setValue(QStringLiteral("Port"), printers[i].port);
                ini.setValue(QStringLiteral("URI"), printers[i].uri);
                ini.endGroup();
            }
        }
        // Replaced in one step, so a poll never reads half a list.
        QVERIFY(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(file).constData()) == 0);
    }

    void removePrinterList() const { QFile::remove(InstallRoot::PrinterListFile()); }

    // Replaces the queue's record in one rename, so a poll never sees half of it.
    static bool writeRecord(const QString &queue, const QByteArray &bytes)
    {
        QSaveFile file(InstallRoot::StatusRecordFile(queue));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    }

    static QDateTime recordTime(const QString &queue)
    {
        return QFileInfo(InstallRoot::StatusRecordFile(queue)).lastModified();
    }

    static bool setRecordTime(const QString &queue, const QDateTime &time)
    {
        QFile file(InstallRoot::StatusRecordFile(queue));
        return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
    }

private:
    QTemporaryDir m_dir;
};

inline QList<stPrinterManager> rowsOf(const QList<Printer> &printers)
{
    QList<stPrinterInfo> infos;
    for (const Printer &p : printers)
        infos.append(stPrinterInfo{p.name, p.model, p.connectType, p.port, p.uri});
    return TrdDeviceManage::GetInitPrinterList(infos);
}

// One worker on its own thread; signals are counted on the test's thread.
template <typename Worker>
class WorkerRig
{
public:
    WorkerRig()
    {
        m_worker = new Worker(nullptr);
        m_worker->moveToThread(&m_thread);
        m_thread.start();
    }

    ~WorkerRig() { stop(); }

    Worker *worker() const { return m_worker; }
    QList<stPrinterManager> *list() { return &m_list; }
    QMutex *mutex() { return &m_mutex; }

    void start() { QMetaObject::invokeMethod(m_worker, &Worker::SlotTaskStart, Qt::QueuedConnection); }

    // Sets the quit flag as the window does, then joins the thread.
    void stop()
    {
        if (!m_worker)
            return;
        m_worker->SlotThreadQuit();
        m_thread.quit();
        m_thread.wait();
        delete m_worker;
        m_worker = nullptr;
    }

    bool joinWithin(int ms)
    {
        m_worker->SlotThreadQuit();
        m_thread.quit();
        return m_thread.wait(ms);
    }

    void setRows(const QList<stPrinterManager> &rows)
    {
        QMutexLocker lock(&m_mutex);
        m_list = rows;
    }

    QList<stPrinterManager> rows()
    {
        QMutexLocker lock(&m_mutex);
        return m_list;
    }

    stPrinterState state(int row)
    {
        QMutexLocker lock(&m_mutex);
        return row < m_list.size() ? m_list.at(row).stState : stPrinterState();
    }

private:
    QThread m_thread;
    Worker *m_worker = nullptr;
    QList<stPrinterManager> m_list;
    QMutex m_mutex;
};

}  // namespace monitorrig

#endif
