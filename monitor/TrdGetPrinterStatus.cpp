#include "TrdGetPrinterStatus.h"

#include "UtilChildProcess.h"
#include "UtilLog.h"
#include "UtilPrinterList.h"
#include "UtilReadFile.h"
#include "UtilStatusIdParser.h"
#include "installroot.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>

#include <cstring>

#include <unistd.h>

namespace {

constexpr int kStatusPollMs = 1000;
constexpr int kOfflineAfterFailures = 10;
// CUPS refuses queue names of 128 bytes or more.
constexpr qsizetype kCupsNameMax = 127;

}  // namespace

TrdGetPrinterStatus::TrdGetPrinterStatus(QObject *parent)
    : UtilThreadBase(parent)
{
}

void TrdGetPrinterStatus::Init(int index, QList<stPrinterManager> *list, QMutex *mutex)
{
    m_iIndex = index;
    m_pListPrinterManager = list;
    m_pMutexPrinterList = mutex;
}

bool TrdGetPrinterStatus::isZQPrinter(const QString &name)
{
    return ContainsZQModelName(name, Qt::CaseSensitive);
}

int TrdGetPrinterStatus::GetPrinterStatusFile(const QString &name, bool force)
{
    try {
        // A name that could step out of cfg/ has no record of its own.
        if (!IsSafeQueueName(name)) {
            m_dtLastModified = QDateTime();
            return -1;
        }
        const QFileInfo info(InstallRoot::StatusRecordFile(name));
        if (!info.exists()) {
            m_dtLastModified = QDateTime();
            return -1;
        }
        const QDateTime modified = info.lastModified();
        if (!force && modified == m_dtLastModified)
            return 1;
        // Stored before the open, so a record that cannot be read or parsed
        // is tried again only when it changes (or while off-line).
        m_dtLastModified = modified;
        // Only a regular file is a record: opening a FIFO would block this
        // worker, and the exit that joins it, until some writer came along.
        const int fd = ReadFile::OpenRegular(info.filePath());
        if (fd < 0)
            return -1;
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return -1;
        }
        std::memset(m_ucRecvBuf, 0, sizeof m_ucRecvBuf);
        const qint64 got = file.read(reinterpret_cast<char *>(m_ucRecvBuf), sizeof m_ucRecvBuf);
        file.close();
        const unsigned long length = got > 0 ? static_cast<unsigned long>(got) : 0;
        if (isZQPrinter(name))
            return CheckPrinterStatus_ZQ(m_ucRecvBuf, length);
        return CheckPrinterStatus(m_ucRecvBuf, length);
    } catch (...) {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QStringLiteral("throw error"));
        return 0;
    }
}

int TrdGetPrinterStatus::CheckPrinterStatus(const unsigned char *buf, unsigned long len)
{
    return BuildPrinterState(buf, len, m_stPrinterManager.stState) ? 0 : -1;
}

int TrdGetPrinterStatus::CheckPrinterStatus_ZQ(const unsigned char *buf, unsigned long len)
{
    return BuildPrinterState_ZQ(buf, len, m_stPrinterManager.stState) ? 0 : -1;
}

bool TrdGetPrinterStatus::CheckStatusChange(const stPrinterState &a, const stPrinterState &b)
{
    return a.enCurrentStatus != b.enCurrentStatus || a.dwRemainingToner != b.dwRemainingToner
        || a.listErrorCode != b.listErrorCode || a.listWarningCode != b.listWarningCode;
}

bool TrdGetPrinterStatus::IsCancelableQueueName(const QString &name)
{
    // "-a" would cancel every job of every queue; CUPS itself refuses blanks,
    // control characters and / \ ? ' " # in queue names.
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || name.toUtf8().size() > kCupsNameMax)
        return false;
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (c <= 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u'?' || c == u'\'' || c == u'"'
            || c == u'#' || ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

void TrdGetPrinterStatus::CancelJob(const QString &queue)
{
    WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QStringLiteral("cancel by printer ") + queue);
    if (!IsCancelableQueueName(queue))
        return;
    // No shell: the name is one argument, whatever it holds.
    QProcess cancel;
    cancel.setStandardOutputFile(QProcess::nullDevice());
    cancel.setStandardErrorFile(QProcess::nullDevice());
    cancel.start(QStringLiteral("cancel"), {queue});
    // A hung CUPS client is killed after a generous limit, and at once when
    // the monitor exits: neither the polling nor the exit waits for it.
    if (cancel.waitForStarted())
        WaitForChild(cancel, ChildLimitMs(), &m_bQuit);
}

void TrdGetPrinterStatus::SlotTaskStart()
{
    if (m_bRunning)
        return;
    m_bRunning = true;
    for (;;) {
        bool taken = false;
        {
            QMutexLocker lock(m_pMutexPrinterList);
            if (m_iIndex >= 0 && m_iIndex < m_pListPrinterManager->size()) {
                m_stPrinterManager = m_pListPrinterManager->at(m_iIndex);
                taken = true;
            }
        }
        if (taken) {
            stPrinterState &state = m_stPrinterManager.stState;
            const bool force = state.enCurrentStatus == PRINTER_STATUS_OFFLINE;
            if (GetPrinterStatusFile(m_stPrinterManager.stInfo.strName, force) == -1
                && ++state.iFailCount > kOfflineAfterFailures) {
                state.enCurrentStatus = PRINTER_STATUS_OFFLINE;
                state.iNumberOfError = 0;
                state.iNumberOfWarning = 0;
                state.listErrorCode.clear();
                state.listWarningCode.clear();
                state.iFailCount = 0;
            }

            bool given = false;
            bool changed = false;
            bool cancel = false;
            {
                QMutexLocker lock(m_pMutexPrinterList);
                if (m_iIndex < m_pListPrinterManager->size()) {
                    stPrinterManager &row = (*m_pListPrinterManager)[m_iIndex];
                    if (row.stInfo.strName == m_stPrinterManager.stInfo.strName
                        && row.stInfo.strURI == m_stPrinterManager.stInfo.strURI) {
                        changed = CheckStatusChange(state, row.stState);
                        cancel = changed && row.stState.enCurrentStatus != PRINTER_STATUS_CANCELING_JOB
                            && state.enCurrentStatus == PRINTER_STATUS_CANCELING_JOB;
                        row = m_stPrinterManager;
                        given = true;
                    }
                }
            }
            if (given) {
                if (cancel)
                    CancelJob(m_stPrinterManager.stInfo.strName);
                if (changed)
                    emit SgnUpdatePrinterStatus(m_iIndex);
            }
        }
        if (WaitForSleep(kStatusPollMs))
            return;
    }
}

void TrdGetPrinterStatus::SlotThreadQuit()
{
    m_bQuit.store(true);
}
