/*
 * Recognises text on stored pages and turns images upright by handing them to the ocrengine
 * functions, which run an external engine as a child process. For text, a page is rendered in
 * colour, recognised into a byte buffer, then written to a file. Nothing about the engine is
 * cached: saveImagesToTxt and correctOrientation probe it anew on each call.
 */
#include "libimageprocess.h"

#include "docwriters.h"
#include "ocrengine.h"

#include <QDebug>
#include <QTransform>

#include <memory>

namespace vexa {

int Libimageprocess::systemsh(const QString &program, const QStringList &arguments, const QString &stdoutFile,
                              const QString &stderrFile)
{
    return ocrengine::systemsh(program, arguments, stdoutFile, stderrFile);
}

// True needs at least one listed language besides a version reply; on false `version` keeps the
// caller's value.
bool Libimageprocess::getOCREnable(QString &version)
{
    QStringList languages;
    return ocrengine::probe(version, languages);
}

QStringList Libimageprocess::getOCRSupportLang()
{
    QString version;
    QStringList languages;
    return ocrengine::probe(version, languages) ? languages : QStringList();
}

// A bad index returns before `outFile` is touched. A recognition failure leaves the file as it was
// when appending, but empties it when replacing.
bool Libimageprocess::ocr(int index, QString outFile, QString lang, bool append)
{
    if (checkIndexInValidate(index) || !pageAt(index))
        return false;
    // The page in colour, with its tone settings, whatever the store's format.
    std::unique_ptr<QImage> image(pageAt(index)->getSaveImage(vexa_color_color));
    QByteArray text;
    QString reason;
    if (!image || !ocrengine::recognise(*image, 100, lang, text)) {
        // The caller hands the file on as this page's text: an earlier
        // page's text must not stand in for it.
        if (!append && !ocrengine::writeText(outFile, QByteArray(), false, reason))
            qWarning("cannot empty %s: %s", qUtf8Printable(outFile), qUtf8Printable(reason));
        return false;
    }
    if (!ocrengine::writeText(outFile, text, append, reason)) {
        qWarning("cannot write ocr content to %s: %s", qUtf8Printable(outFile), qUtf8Printable(reason));
        return false;
    }
    qDebug("append ocr content to %s", qUtf8Printable(outFile));
    return true;
}

bool Libimageprocess::saveImagesToTxt(QString path, int quality, QString lang)
{
    qDebug("save images: %s ocr to text", qUtf8Printable(path));
    const int pages = getImageCount();
    if (pages <= 0)
        return false;
    const QString textFile = docwriters::withExtension(path, QStringLiteral("txt"));
    QString version;
    QStringList languages;
    // Probed once ahead of the loop, so an unusable engine ends the call before a page is rendered
    // or the text file opened.
    if (!ocrengine::probe(version, languages)) {
        qWarning("system unsuport ocr");
        return false;
    }
    // Every page's text is appended to the file, in page order; a page that
    // fails is left out and makes the result false.
    bool all = true;
    // If the second of three pages fails, the pass still adds pages one and three, and returns
    // false.
    for (int n = 0; n < pages; ++n) {
        std::unique_ptr<QImage> image(getSaveImage(n, vexa_color_color));
        QByteArray text;
        QString reason;
        if (!image || !ocrengine::recognise(*image, quality, lang, text)) {
            all = false;
            continue;
        }
        if (!ocrengine::writeText(textFile, text, true, reason)) {
            qWarning("cannot append ocr content to %s: %s", qUtf8Printable(textFile), qUtf8Printable(reason));
            all = false;
            continue;
        }
        qDebug("append ocr content to %s", qUtf8Printable(textFile));
    }
    return all;
}

void Libimageprocess::correctOrientation(QImage *image)
{
    qDebug("correct image orientation");
    if (!image || image->isNull())
        return;
    QString version;
    QStringList languages;
    if (!ocrengine::probe(version, languages)) {
        qWarning("system unsuport ocr");
        return;
    }
    int degrees = 0;
    if (!ocrengine::detectRotation(*image, degrees) || degrees == 0)
        return;
    // A positive angle turns clockwise in Qt's y-down coordinates, matching the reported rotation.
    // At 90, a 2000 x 3000 image becomes 3000 x 2000.
    qDebug("need rotate %d degress to correct orientation", degrees);
    *image = image->transformed(QTransform().rotate(degrees), Qt::FastTransformation);
}

}  // namespace vexa
