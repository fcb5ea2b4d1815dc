// Saving and OCR from the image-process page: Save, Save as, Browse, the
// OCR run on its own worker thread and the save of its text.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "installroot.h"
#include "UtilSaveFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>

namespace {

// A folder the user can write into: a new, uniquely named probe file, so no
// existing file is ever opened or removed.
bool folderWritable(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(folder + QStringLiteral("/.scanner-probe-XXXXXX"));
    return probe.open();
}

// True when a save under `base` would meet a file an earlier save wrote:
// the name itself, or the name followed by an extension, a stream suffix or
// a page number.
bool nameTaken(const QString &base)
{
    const QFileInfo info(base);
    const QString stem = info.fileName();
    const QStringList entries = info.dir().entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System |
                                                     QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry == stem || entry.startsWith(stem + '.') || entry.startsWith(stem + '_'))
            return true;
    }
    return false;
}

bool existsOrLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// `path` with "_n" added, in front of the format's own extension when it
// ends with it ("report.jpg" -> "report_1.jpg", "doc" -> "doc_1").
QString numbered(const QString &path, const QString &extension, int n)
{
    const QString number = QLatin1Char('_') + QString::number(n);
    const QString dotted = QLatin1Char('.') + extension;
    if (!extension.isEmpty() && path.endsWith(dotted, Qt::CaseInsensitive))
        return path.left(path.size() - dotted.size()) + number + path.right(dotted.size());
    return path + number;
}

}  // namespace

QString MainWindow::expandFileRule() const
{
    QString name = ui->txt_saveFlieName->text();
    name.replace(QRegularExpression(QStringLiteral("%datetime%")),
                 QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd-HH-mm-ss")));
    // One path component: a rule cannot reach another folder.
    name.replace('/', '_');
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        name = m_defaultFileRule;
        name.replace(QStringLiteral("%datetime%"),
                     QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd-HH-mm-ss")));
    }
    return name;
}

QString MainWindow::chooseSaveFolder()
{
    const QString title = tr("select folder");
    const QString start = toLocalQString(m_profile.config.save_directory);
    const auto &hook = fileDialogs().existingDirectory;
    return hook ? hook(title, start) : QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
}

void MainWindow::showSaveFinishDialog()
{
    QMessageBox::information(this, tr("Save Finish"), tr("save Finished"), QMessageBox::Ok);
}

void MainWindow::showSaveUnsuccsessDialog()
{
    QMessageBox::warning(this, m_errorTitle, tr("save unFinished"), QMessageBox::Ok);
}

bool MainWindow::saveTo(const QString &path, bool)
{
    qDebug() << "save me!" << path;
    emit sigShowDealingDialog();
    const bool ok = m_imageProcess.save(path);
    emit sigHideDealingDialog();
    if (ok) {
        showSaveFinishDialog();
        // Only a successful save ends the review.
        initUIData();
    } else {
        // The pages and the image-process page stay for another try.
        showSaveUnsuccsessDialog();
        if (!ui->widget_imageProcess->isVisible())
            showScanResultSlot();
    }
    return ok;
}

void MainWindow::on_btn_widget_imageprocess_save_clicked()
{
    if (!verifySaveDir()) {
        const QString folder = chooseSaveFolder();
        if (!folder.isEmpty()) {
            if (folderWritable(folder))
                ui->txt_saveFilePath->setText(folder);
            else
                QMessageBox::information(this, tr("path cant reach"), tr("path cant reach"), QMessageBox::Ok);
        }
        saveAdvanceSetting();
        if (!ui->widget_imageProcess->isVisible() && m_imageProcess.getImageCount() > 0)
            showScanResultSlot();
        return;
    }
    const QString folder = ui->txt_saveFilePath->text();
    const QString name = expandFileRule();
    // Never over an earlier document: the first free "_1", "_2", ...
    QString path = folder + "/" + name;
    for (int n = 1; nameTaken(path); ++n)
        path = folder + "/" + name + "_" + QString::number(n);
    saveTo(path, false);
}

void MainWindow::on_btn_widget_imageprocess_saveAs_clicked()
{
    m_saved = false;
    const QString proposal = ui->txt_saveFilePath->text() + "/" + expandFileRule() + "." +
                             ui->cbx_saveType->currentText().toLower();
    const QString title = tr("save as");
    const auto &hook = fileDialogs().saveFileName;
    const QString answer = hook ? hook(title, proposal) : QFileDialog::getSaveFileName(this, title, proposal);
    if (answer.isEmpty())
        return;
    // The stream suffix of an earlier multi-stream save goes, from the end of
    // the file's own name only; the page list adds the suffixes itself.
    const QFileInfo chosen(answer);
    const QString folder = chosen.path();
    QString file = chosen.fileName();
    static const QRegularExpression stream(QStringLiteral("_(color|gray|mono)(_\\d+)?(\\.[^.]*)?$"));
    const QRegularExpressionMatch m = stream.match(file);
    QString extension;
    if (m.hasMatch()) {
        extension = m.captured(3);
        file = file.left(m.capturedStart());
    } else {
        const int dot = file.lastIndexOf('.');
        if (dot > 0) {
            extension = file.mid(dot);
            file = file.left(dot);
        }
    }
    // With several streams the suffix goes before a matching extension,
    // which the page list then adds again.
    const QString own = vexa::Libimageprocess::fileExtension(m_imageProcess.getImageFormat());
    const bool several = int(m_imageProcess.getMultiColorOutColor()) + int(m_imageProcess.getMultiColorOutGray()) +
                             int(m_imageProcess.getMultiColorOutMono()) > 1;
    if (!(several && extension.compare("." + own, Qt::CaseInsensitive) == 0))
        file += extension;
    const QString path = folder + "/" + file;
    // The dialog asked only about the name typed: every other file this save
    // would write must be new, else the first free "_1", "_2", ... is taken.
    const QString confirmed = QDir::cleanPath(chosen.absoluteFilePath());
    const auto replacesUnasked = [&](const QString &candidate) {
        const QStringList files = m_imageProcess.saveFileNames(candidate);
        return std::any_of(files.begin(), files.end(), [&](const QString &written) {
            return QDir::cleanPath(QFileInfo(written).absoluteFilePath()) != confirmed && existsOrLink(written);
        });
    };
    QString target = path;
    for (int n = 1; replacesUnasked(target); ++n)
        target = numbered(path, own, n);
    m_saved = saveTo(target, true);
}

void MainWindow::on_btn_selectSaveFilePath_clicked()
{
    const QString folder = chooseSaveFolder();
    if (folder.isEmpty())
        return;
    if (folderWritable(folder))
        ui->txt_saveFilePath->setText(folder);
    else
        QMessageBox::information(this, tr("path cant reach"), tr("path cant reach"), QMessageBox::Ok);
}

void MainWindow::setPageControlsEnabled(bool enabled)
{
    // The scanner box goes back to its state before the run: it stays
    // disabled while scanned pages are reviewed.
    if (!enabled)
        m_scannersEnabledBeforeOcr = ui->cbx_scanners->isEnabled();
    ui->cbx_scanners->setEnabled(enabled && m_scannersEnabledBeforeOcr);
    ui->widget_imageProcess->setEnabled(enabled);
}

void MainWindow::on_pb_ocr_clicked()
{
    genDealingDialog();
    ui->cover_widget->show();
    if (m_selectedIndex < 0) {
        ui->cover_widget->hide();
        return;
    }
    int expected = Idle;
    if (m_ocrThread || !m_busy.compare_exchange_strong(expected, Recognising)) {
        ui->cover_widget->hide();
        warn(tr("Device busy"));
        return;
    }
    emit sigShowDealingDialog();
    setPageControlsEnabled(false);
    m_ocrResult = false;
    m_ocrTextFile.clear();
    // The worker reads only this copy of the index, never the live member.
    const int index = m_selectedIndex;
    m_ocrThread = QThread::create([this, index] {
        genOCRFileFor(index);
        emit genOCRFinished();
    });
    m_ocrThread->start(QThread::InheritPriority);
}

void MainWindow::genOCRFile()
{
    genOCRFileFor(m_selectedIndex);
}

void MainWindow::genOCRFileFor(int index)
{
    qDebug() << "genOCRFile";
    const QString folder = InstallRoot::ScanPageFilePrefix();
    QDir().mkpath(folder);
    // This run's own text file, readable by this user only.
    QTemporaryFile text(folder + QStringLiteral("/ocr-XXXXXX.txt"));
    text.setAutoRemove(false);
    if (!text.open())
        return;
    const QString path = text.fileName();
    text.close();
    const bool ok = m_imageProcess.ocr(index, path, QStringLiteral("chi_sim"), false);
    qDebug() << "set OCR success:" << ok;
    m_ocrTextFile = path;
    m_ocrResult = ok;
}

QString MainWindow::endOcrRun(bool keepText)
{
    m_ocrThread->wait();
    delete m_ocrThread;
    m_ocrThread = nullptr;
    int expected = Recognising;
    m_busy.compare_exchange_strong(expected, Idle);
    setPageControlsEnabled(true);
    emit sigHideDealingDialog();
    QString textFile = m_ocrTextFile;
    m_ocrTextFile.clear();
    if (!keepText && !textFile.isEmpty()) {
        QFile::remove(textFile);
        textFile.clear();
    }
    return textFile;
}

void MainWindow::saveOcr()
{
    // A close may have ended the run already.
    if (!m_ocrThread)
        return;
    const QString textFile = endOcrRun(m_ocrResult);
    if (!m_ocrResult) {
        warn(tr("ocr faile"));
        return;
    }
    const QString proposal = ui->txt_saveFilePath->text() + "/" + expandFileRule() + ".txt";
    const QString title = tr("save as");
    const auto &hook = fileDialogs().saveFileName;
    const QString target = hook ? hook(title, proposal) : QFileDialog::getSaveFileName(this, title, proposal);
    if (!target.isEmpty()) {
        // The dialog has asked before replacing; an existing file is
        // replaced only by the complete text, so a failed write keeps it.
        QFile text(textFile);
        QByteArray content;
        bool ok = text.open(QIODevice::ReadOnly);
        if (ok) {
            content = text.readAll();
            ok = text.error() == QFileDevice::NoError;
        }
        QString error;
        if (ok && !SaveFile::Write(target, content, {}, &error))
            ok = false;
        if (!ok) {
            qWarning("cannot save the ocr text to %s: %s", qUtf8Printable(target),
                     qUtf8Printable(error.isEmpty() ? text.errorString() : error));
            showSaveUnsuccsessDialog();
        }
    }
    QFile::remove(textFile);
}
