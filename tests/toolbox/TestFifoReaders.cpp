// Every reader of a file that another program writes, with a FIFO planted
// at the name: the reader must come back at once with nothing read, not
// wait for a writer that never comes (a frozen page, an updater window that
// never appears, a monitor whose exit never returns).
#include "UtilPrinterList.h"
#include "homeform.h"
#include "installroot.h"
#include "identityform.h"
#include "testfiles.h"
#include "toolboxpages.h"
#include "toolboxtest.h"
#include "userid.h"
#include "watermark.h"
#include "widget.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace toolboxtest;

namespace {

// How long a reader may take before it counts as waiting on the FIFO: far
// beyond what a read of a regular file takes, also under a sanitizer.
constexpr std::chrono::seconds kPatience(10);

// Runs `read` on this thread. When it has not come back after kPatience,
// the FIFO gets writers that close at once, so a reader waiting in open or
// read comes back (and the test fails instead of hanging).
bool ComesBackWithoutAWriter(const QString &fifo, const std::function<void()> &read)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> waited {false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (finished.wait_for(lock, kPatience, [&] { return done; }))
            return;
        waited = true;
        while (!done) {
            lock.unlock();
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lock.lock();
        }
    });
    read();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    return !waited;
}

}  // namespace

class TestFifoReaders : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;

    QString Path(const QString &relative) const { return m_root.path() + "/" + relative; }

    // The toolbox window opened on a page through the home page's button.
    static void OpenPage(Widget &window, const QString &button, int page)
    {
        window.Stack()->setCurrentIndex(PAGE_HOME);
        for (QPushButton *b : window.findChild<HomeForm *>()->findChildren<QPushButton *>()) {
            if (b->text() == button)
                QTest::mouseClick(b, Qt::LeftButton);
        }
        QCOMPARE(window.Stack()->currentIndex(), page);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(UseTemporaryRoot(m_root));
        InstallRoot::SetCupsPpdDirForTests(Path("ppd"));
    }

    void init()
    {
        for (const char *folder : {"cfg", "ppd", "userid", "watermark"}) {
            QVERIFY(QDir(Path(folder)).removeRecursively());
            QVERIFY(QDir().mkpath(Path(folder)));
        }
        QVERIFY(WritePrinterList(m_root.path(), {UsbPrinter("KR-A", "KR8850%20Pro", "SN1", "Telmor KR8850 Pro")}));
    }

    void cleanupTestCase()
    {
        InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot);
        InstallRoot::SetCupsPpdDirForTests(InstallRoot::kDefaultCupsPpdDir);
    }

    void aFifoIsNotReadAndDoesNotBlock_data()
    {
        QTest::addColumn<QString>("fifo");
        QTest::newRow("printer list") << "cfg/printerlist.ini";
        QTest::newRow("PPD") << "ppd/KR-A.ppd";
        QTest::newRow("identity file") << "userid/userid.dat";
        QTest::newRow("watermark file") << "watermark/KR-A_wm.dat";
        QTest::newRow("font of a watermark file") << "font.ttf";
        QTest::newRow("watermark page, scheme list") << "watermark/list.ini";
        QTest::newRow("watermark page, printer choice") << "watermark/printer_cfg.ini";
        QTest::newRow("identity page") << "userid/userid.dat";
    }

    void aFifoIsNotReadAndDoesNotBlock()
    {
        QFETCH(QString, fifo);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        const QString fifoPath = Path(fifo);
        QFile::remove(fifoPath);
        QCOMPARE(::mkfifo(QFile::encodeName(fifoPath).constData(), 0666), 0);
        if (row == "font of a watermark file")
            testsupport::writeAll(Path("watermark/KR-A_wm.dat"),
                                  "text=mark\nfont=" + QFile::encodeName(fifoPath) + "\nsize=72\n");

        bool nothingRead = false;
        const bool cameBack = ComesBackWithoutAWriter(fifoPath, [&] {
            if (row == "printer list") {
                nothingRead = GetPrinterInfo().isEmpty();
            } else if (row == "PPD") {
                QString model;
                nothingRead = !CheckDriverMatch("KR-A", model) && model.isEmpty();
            } else if (row == "identity file") {
                userid::user u;
                nothingRead = !u.get_from_file() && u.usr.empty();
            } else if (row.startsWith("watermark file") || row.startsWith("font")) {
                Water::CWatermark mark;
                Water::CWaterImage image;
                nothingRead = !mark.get(image, "print", "KR-A") && image.data == nullptr;
                image.Release();
            } else if (row.startsWith("watermark page")) {
                Widget window;
                window.show();
                OpenPage(window, QStringLiteral("水印设置"), PAGE_WATERMARK);
                const QListWidget *list = window.findChild<QListWidget *>("listWidget");
                nothingRead = list && list->count() == 1 && list->currentRow() == 0;
            } else if (row == "identity page") {
                Widget window;
                window.show();
                OpenPage(window, QStringLiteral("身份识别认证"), PAGE_IDENTITY);
                const QList<QLineEdit *> edits = window.findChild<IdentityForm *>()->findChildren<QLineEdit *>();
                nothingRead = !edits.isEmpty();
                for (const QLineEdit *edit : edits)
                    nothingRead = nothingRead && edit->text().isEmpty();
            }
        });
        QVERIFY2(cameBack, "the reader waited for a writer of the FIFO");
        QVERIFY(nothingRead);
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(fifoPath).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));   // left where it was
    }
};

QTEST_MAIN(TestFifoReaders)
#include "TestFifoReaders.moc"
