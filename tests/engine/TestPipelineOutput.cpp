// The bytes the page pipeline writes, pinned: fixed generated pages go
// through intake and every processing step of the page list, and a hash of
// every file written and every image handed out must stay what it was. The
// memory the steps run in (fresh, reused, from any thread) must never show
// in a result.

#include "installroot.h"
#include "libimageprocess.h"
#include "pagegen.h"
#include "vexascansdk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>

using vexa::Libimageprocess;

namespace {

// Every page file in the work area: kind (by the name's ending) and content,
// in an order that does not depend on the names chosen.
void addWorkFiles(QCryptographicHash &hash)
{
    const QDir dir(InstallRoot::ScanTmpDir());
    QList<QByteArray> files;
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        const QByteArray kind = name.endsWith("show") ? "show" : name.endsWith("handle") ? "handle" : "source";
        files << kind + ' ' +
                     QCryptographicHash::hash(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                                              QCryptographicHash::Sha256)
                         .toHex();
    }
    std::sort(files.begin(), files.end());
    for (const QByteArray &f : files)
        hash.addData(f);
}

// Size, format and the visible bytes of every row (never the padding).
void addImage(QCryptographicHash &hash, const QImage *image)
{
    if (image == nullptr) {
        hash.addData(QByteArray("null"));
        return;
    }
    hash.addData(QByteArray::number(image->width()) + 'x' + QByteArray::number(image->height()) + ':' +
                 QByteArray::number(int(image->format())));
    const qsizetype rowBytes = qsizetype(image->width()) * image->depth() / 8;
    for (int y = 0; y < image->height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(image->constScanLine(y)), rowBytes));
}

}  // namespace

class TestPipelineOutput : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        InstallRoot::SetRootForTests(m_root.path());
        QVERIFY(QDir().mkpath(InstallRoot::ScanTmpDir()));
    }

    void pipelineWritesTheSameBytes_data()
    {
        QTest::addColumn<bool>("photo");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("threads");  // 0: the pool as it is
        QTest::addColumn<QByteArray>("expected");
        // Pages of 8 MB and more live in the large-page memory, smaller ones
        // on the heap; from about a megapixel on the JPEG files are coded in
        // strips.
        const QByteArray text150 = "75d7f07a78dd3574867b40ca08636a7155a2d762cbe38cc1eeea7daa745cb61c";
        const QByteArray photo150 = "66ecd2ad84d430573f9ca76c39c28acc3551c548b112e4cfee6bd28681a7b75a";
        const QByteArray text100 = "0e34cff171516c8a3f3506c8f41e5eab6aac2450495e23a76450ce268973b5df";
        QTest::newRow("text, 150 dpi") << false << 150 << 0 << text150;
        QTest::newRow("text, 150 dpi, one thread") << false << 150 << 1 << text150;
        QTest::newRow("photo, 150 dpi") << true << 150 << 0 << photo150;
        QTest::newRow("text, 100 dpi") << false << 100 << 0 << text100;
    }

    void pipelineWritesTheSameBytes()
    {
        QFETCH(bool, photo);
        QFETCH(int, dpi);
        QFETCH(int, threads);
        QFETCH(QByteArray, expected);
        QThreadPool *pool = QThreadPool::globalInstance();
        const int poolSize = pool->maxThreadCount();
        if (threads > 0)
            pool->setMaxThreadCount(threads);
        const auto restorePool = qScopeGuard([&] { pool->setMaxThreadCount(poolSize); });

        const QImage page = photo ? pagegen::PhotoPage(dpi, -3.0) : pagegen::TextPage(dpi, 2.0);
        // The page itself too: the pins hold only for this input.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        addImage(hash, &page);
        {
            Libimageprocess store;
            store.setColorFormat(vexa::vexa_color_color);
            store.setDPI(unsigned(dpi));
            store.setQuality(70);
            store.setMedianBlur(true, vexa::MEDIAN_DEFAULT_VALUE);
            // Two pages, so the second one's steps run where the first's ran.
            for (int n = 0; n < 2; ++n) {
                const QString file = QString::fromStdString(VexaPageFileName(InstallRoot::ScanPageFilePrefixStd(), n));
                QVERIFY(pagegen::WriteRawPage(file, page));
                QVERIFY(store.appendRGBDataImage(file.toStdString(), page.width(), page.height()));
            }
            const QSize size = page.size();
            const QRect crop(size.width() / 20, size.height() / 20, size.width() * 9 / 10, size.height() * 9 / 10);
            for (int index = 0; index < 2; ++index) {
                auto addStage = [&](bool ran) {
                    QVERIFY(ran);
                    hash.addData(QByteArray::number(store.getRightAngle(index)) + ' ' +
                                 QByteArray::number(store.getFineAngle(index)));
                    const QRect r = store.getElimBorderRect(index);
                    hash.addData(QByteArray::number(r.x()) + ' ' + QByteArray::number(r.y()) + ' ' +
                                 QByteArray::number(r.width()) + ' ' + QByteArray::number(r.height()));
                    addWorkFiles(hash);
                };
                addStage(true);
                addStage(store.setResetBGColor(index, true, 0xFFFFFFFF));
                addStage(store.setDeskew(index, true));
                addStage(store.setElimBorder(index, true));
                addStage(store.setElimBorderRect(index, crop));
                store.setContract(index, 20);
                store.setBrightness(index, 10);
                store.setGamma(index, 12);
                addStage(store.rote90Right(index));
                addStage(store.setFineAngle(index, 1));
                QImage *show = store.getShowImage(index, 158, 224, vexa::vexa_color_color);
                addImage(hash, show);
                store.endImage(show);
                for (auto colour : {vexa::vexa_color_color, vexa::vexa_color_gray, vexa::vexa_color_mono}) {
                    QImage *image = store.getSaveImage(index, colour);
                    addImage(hash, image);
                    store.endImage(image);
                }
            }
        }
        const QByteArray got = hash.result().toHex();
        QVERIFY2(got == expected, got.constData());
    }
};

QTEST_MAIN(TestPipelineOutput)
#include "TestPipelineOutput.moc"
