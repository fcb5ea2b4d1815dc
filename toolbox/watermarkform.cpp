/*
 * Keeps a list of watermark schemes in an ini file, edits them, previews them and assigns one to a
 * printer. InitForm loads the list, the list widget shows it under a leading row for no watermark,
 * and rows are mapped back to schemes by name. A selection or an edit becomes a preview request
 * that a pool task renders and posts back to the GUI thread, where a serial number decides whether
 * it is still wanted. The pending request and the running flag are shared with that task under
 * m_mutex.
 */
#include "watermarkform.h"
#include "ui_watermarkform.h"

#include "UtilPrinterList.h"
#include "UtilReadFile.h"
#include "installroot.h"
#include "keyfile.h"
#include "CommonDef.h"
#include "watermark.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMutexLocker>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <list>

namespace {

// The preview page: the printable page at the print path's resolution.
constexpr unsigned kPreviewWidth = 4768;
constexpr unsigned kPreviewHeight = 6824;

const QString kPrinterGroup = QStringLiteral("Printer");

// Font files by family, filled from fc-list. A family without a matching
// font is remembered too, so typing in the editor does not list the fonts
// again on every keystroke.
QMutex g_fontMutex;
QHash<QString, QString> g_font_path;

// Looks in the cache first; on a miss it lists the fonts without the lock and stores the answer.
// Applying a scheme and rendering a preview both come here from different threads, so two misses
// for one family may list the fonts twice, and the second insert replaces the first. An empty
// result means that no font matched.
QString GetFontPath(const QString &family)
{
    {
        QMutexLocker lock(&g_fontMutex);
        const auto cached = g_font_path.constFind(family);
        if (cached != g_font_path.constEnd())
            return *cached;
    }
    // Listing runs a child process: never under the mutex.
    std::list<Water::CFont *> fonts;
    Water::CWatermark::enum_font(fonts);
    const std::wstring wanted = family.toStdWString();
    std::string path;
    for (Water::CFont *font : fonts) {
        // A substring test: the wanted family "Sans" also accepts a font whose family is "Sans
        // Mono".
        if (font->family.find(wanted) != std::wstring::npos)
            path = font->path;   // the last match wins
        // The list holds bare pointers owned by this caller, so an entry is freed whether it
        // matched or not.
        delete font;
    }
    const QString result = QString::fromUtf8(path.data(), qsizetype(path.size()));
    QMutexLocker lock(&g_fontMutex);
    g_font_path.insert(family, result);
    return result;
}

// Scheme groups in numeric order ("1", "2", ..., "10"), so the user's
// order survives a save; any other group name after them, as text.
bool GroupBefore(const QString &a, const QString &b)
{
    bool aNumber = false;
    bool bNumber = false;
    const qulonglong na = a.toULongLong(&aNumber);
    const qulonglong nb = b.toULongLong(&bNumber);
    if (aNumber != bNumber)
        return aNumber;
    // Two spellings of one number, such as "1" and "01", fall through to the text comparison,
    // which puts "01" first. Distinct names thus never compare as equal.
    if (aNumber && na != nb)
        return na < nb;
    return a < b;
}

// The page shrunk to the label by averaging, so the label never holds a
// full-size copy of the page in colour.
QImage ShrinkToLabel(const QImage &page, const QSize &size)
{
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    QImage out(size, QImage::Format_Grayscale8);
    if (grey.isNull() || size.isEmpty())
        return out;
    const qint64 w = grey.width();
    const qint64 h = grey.height();
    for (int ty = 0; ty < size.height(); ++ty) {
        // Neighbouring blocks share their bounds, so shrinking neither skips a page row nor counts
        // it twice: with 6824 rows and a label 100 high, label row 0 averages rows 0 to 67 and
        // label row 1 rows 68 to 135. The product is formed in 64 bits because h is a qint64.
        const int y0 = int(ty * h / size.height());
        // Takes at least one row even when the label is taller than the page; an empty block would
        // make the division below a division by zero.
        const int y1 = std::max(y0 + 1, int((ty + 1) * h / size.height()));
        uchar *dst = out.scanLine(ty);
        for (int tx = 0; tx < size.width(); ++tx) {
            const int x0 = int(tx * w / size.width());
            const int x1 = std::max(x0 + 1, int((tx + 1) * w / size.width()));
            quint64 sum = 0;
            for (int y = y0; y < y1; ++y) {
                const uchar *src = grey.constScanLine(y);
                for (int x = x0; x < x1; ++x)
                    sum += src[x];
            }
            dst[tx] = uchar(sum / quint64((y1 - y0) * (x1 - x0)));
        }
    }
    return out;
}

}  // namespace

// Leaves the page in its list state with default edit values. The schemes are not read here but in
// InitForm, each time the page is prepared.
WatermarkForm::WatermarkForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::WatermarkForm)
{
    m_ui->setupUi(this);
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("水印设置"));
    m_ui->groupBox->lower();

    connect(m_ui->listWidget, &QListWidget::currentRowChanged, this,
            &WatermarkForm::OnListWidgetSelectChanged);
    connect(m_ui->buttonNew, &QPushButton::clicked, this, &WatermarkForm::OnButtonNewClicked);
    connect(m_ui->buttonEdit, &QPushButton::clicked, this, &WatermarkForm::OnButtonEditClicked);
    connect(m_ui->buttonDelete, &QPushButton::clicked, this, &WatermarkForm::OnButtonDeleteClicked);
    connect(m_ui->buttonSet, &QPushButton::clicked, this, &WatermarkForm::OnButtonSetClicked);
    connect(m_ui->buttonEditCancel, &QPushButton::clicked, this,
            &WatermarkForm::OnButtonEditCancelClicked);
    connect(m_ui->buttonEditSet, &QPushButton::clicked, this, &WatermarkForm::OnButtonEditSetlicked);
    connect(m_ui->lineEditText, &QLineEdit::editingFinished, this,
            &WatermarkForm::OnLineEditTextFinished);
    connect(m_ui->spinBoxSize, qOverload<int>(&QSpinBox::valueChanged), this,
            &WatermarkForm::OnSpinBoxSizeFinished);

    GetInitInfo(m_stEditInfo);
    ShowList();
}

// The wait can cover more than the render in progress: the task ends only when nothing is pending,
// so a request still waiting is rendered too.
WatermarkForm::~WatermarkForm()
{
    // No render may outlive the page; its queued result is dropped with it.
    m_futureThread.waitForFinished();
    delete m_ui;
}

bool WatermarkForm::CheckIsT47ZQPrinter(int pid)
{
    return IsZQFamilyPid(pid);
}

// The defaults of a new scheme, and also the fallback for keys that a stored scheme lacks.
void WatermarkForm::GetInitInfo(stWatermarkInfo &info)
{
    info.name.clear();
    info.text.clear();
    info.font = QStringLiteral("宋体");
    info.form = QStringLiteral("常规");
    info.size = 72;
    info.density = 10;
    info.angle = 45;
    info.pos = 0;
}

// Values out of range are not clamped: the field keeps what the CWatermark constructor gave it. A
// scheme without text returns early, which also spares the font lookup.
Water::CWatermark WatermarkForm::SchemeToRenderer(const stWatermarkInfo &scheme)
{
    Water::CWatermark mark;
    if (scheme.text.isEmpty())
        return mark;
    mark.text = scheme.text.toStdWString();
    mark.font = GetFontPath(scheme.font).toLocal8Bit().toStdString();
    // In 64 bits: a hand-edited list.ini may hold any int.
    const qint64 pixels = 2 * qint64(scheme.size);
    // The renderer takes twice the scheme's size: the default 72 becomes 144. Sizes 6 to 300 pass,
    // while 5 gives 10 and is ignored.
    if (pixels >= 12 && pixels <= 600)
        mark.size = int(pixels);
    if (scheme.angle >= -90 && scheme.angle <= 90)
        mark.angle = scheme.angle;
    if (scheme.density >= 0 && scheme.density <= 100)
        mark.alpha = scheme.density;
    return mark;
}

void WatermarkForm::InitForm()
{
    GetWatermarkInfoList();
    RefreshListWidget();
    ShowList();
    // Last, so that selecting the first printer can select its scheme row.
    RefreshDeviceCombobox();
}

// Both states share the same area, so one set of widgets is hidden whenever the other is shown.
// The device box is locked during an edit because changing the printer selects a list row, which
// would replace the preview of the scheme being edited.
void WatermarkForm::SetEditState(bool edit)
{
    const QList<QWidget *> listState {m_ui->listWidget, m_ui->buttonNew, m_ui->buttonEdit,
                                      m_ui->buttonDelete, m_ui->buttonSet};
    const QList<QWidget *> editState {m_ui->labelName, m_ui->lineEditName, m_ui->labelText,
                                      m_ui->lineEditText, m_ui->labelSize, m_ui->spinBoxSize,
                                      m_ui->buttonEditCancel, m_ui->buttonEditSet};
    for (QWidget *w : listState)
        w->setVisible(!edit);
    for (QWidget *w : editState)
        w->setVisible(edit);
    m_comboBoxDevice->setEnabled(!edit);
    m_ui->groupBox->setTitle(edit ? QStringLiteral("编辑") : QStringLiteral("水印列表"));
    m_ui->groupBox->resize(260, edit ? 176 : 266);
    m_ui->labelPreview->move(280, edit ? 100 : 125);
}

void WatermarkForm::ShowList()
{
    SetEditState(false);
}

// Fills the editor from m_stEditInfo, which the caller must have set beforehand, either to the
// defaults or to a copy of the chosen scheme.
void WatermarkForm::ShowEdit()
{
    SetEditState(true);
    m_ui->lineEditName->clear();
    m_ui->lineEditText->clear();
    m_ui->spinBoxSize->clear();
    // Remembered first, so showing the size starts no preview.
    m_lastEditInfo.text = m_stEditInfo.text;
    m_lastEditInfo.size = m_stEditInfo.size;
    m_ui->lineEditName->setText(m_stEditInfo.name);
    m_ui->lineEditText->setText(m_stEditInfo.text);
    m_ui->spinBoxSize->setValue(m_stEditInfo.size);
}

// Row 0 always means "no watermark", so the scheme at index i sits in row i + 1. Clearing the
// widget also drops the current row.
void WatermarkForm::RefreshListWidget()
{
    m_ui->listWidget->clear();
    m_ui->listWidget->addItem(QStringLiteral("无"));
    for (const stWatermarkInfo &info : m_listWatermarkInfo)
        m_ui->listWidget->addItem(info.name);
}

// Replaces the list in memory with what the file holds. A file that gives no snapshot leaves the
// list empty.
void WatermarkForm::GetWatermarkInfoList()
{
    m_listWatermarkInfo.clear();
    // Declared before the settings object, so it is destroyed after it and the snapshot lasts as
    // long as the parser.
    QTemporaryFile copy;
    const QString parsed = ReadFile::IniSnapshot(InstallRoot::WatermarkListFile(), copy);
    if (parsed.isEmpty())
        return;
    QSettings settings(parsed, QSettings::IniFormat);
    QStringList groups = settings.childGroups();
    std::sort(groups.begin(), groups.end(), GroupBefore);
    for (const QString &group : groups) {
        stWatermarkInfo info;
        GetInitInfo(info);
        settings.beginGroup(group);
        info.name = settings.value(QStringLiteral("name")).toString();
        info.text = settings.value(QStringLiteral("text")).toString();
        info.font = settings.value(QStringLiteral("font"), info.font).toString();
        info.form = settings.value(QStringLiteral("form"), info.form).toString();
        // A missing key takes the default, but a value that is not a number becomes 0;
        // SchemeToRenderer then ignores a size of 0, as it is below its range.
        info.size = settings.value(QStringLiteral("size"), info.size).toInt();
        info.density = settings.value(QStringLiteral("density"), info.density).toInt();
        info.angle = settings.value(QStringLiteral("angle"), info.angle).toInt();
        info.pos = settings.value(QStringLiteral("pos"), info.pos).toInt();
        settings.endGroup();
        // A scheme needs both a name and a text. One that is skipped here also disappears from the
        // file at the next save, since a save writes only this list.
        if (!info.name.isEmpty() && !info.text.isEmpty())
            m_listWatermarkInfo.append(info);
    }
}

bool WatermarkForm::SaveWatermarkInfo()
{
    const QString path = InstallRoot::WatermarkListFile();
    if (m_listWatermarkInfo.isEmpty()) {
        // No schemes means no file. exists() follows links and is false for a dangling one, so
        // isSymLink() is asked as well; with nothing there the save counts as done.
        const QFileInfo file(path);
        return !(file.exists() || file.isSymLink()) || QFile::remove(path);
    }
    // The whole file is rewritten through a temporary file and a rename:
    // a failed save keeps the schemes that were there.
    QList<QPair<QString, QVariant>> values;
    for (int k = 0; k < m_listWatermarkInfo.size(); ++k) {
        const stWatermarkInfo &info = m_listWatermarkInfo.at(k);
        // Groups are numbered afresh from 1 in list order, which GroupBefore restores on reading.
        // After the first of three schemes is deleted, the other two become "1" and "2".
        const QString group = QString::number(k + 1) + QLatin1Char('/');
        values.append({group + QStringLiteral("name"), info.name});
        values.append({group + QStringLiteral("text"), info.text});
        values.append({group + QStringLiteral("font"), info.font});
        values.append({group + QStringLiteral("form"), info.form});
        values.append({group + QStringLiteral("size"), info.size});
        values.append({group + QStringLiteral("density"), info.density});
        values.append({group + QStringLiteral("angle"), info.angle});
        values.append({group + QStringLiteral("pos"), info.pos});
    }
    return SaveIniFile(path, values);
}

// Returns the name of the scheme assigned to the printer. Empty stands for no watermark as well as
// for no entry or no readable file.
QString WatermarkForm::GetWatermarkSelect(const QString &printer)
{
    if (!IsSafeQueueName(printer))
        return QString();
    QTemporaryFile copy;
    const QString parsed = ReadFile::IniSnapshot(InstallRoot::WatermarkPrinterCfgFile(), copy);
    if (parsed.isEmpty())
        return QString();
    QSettings settings(parsed, QSettings::IniFormat);
    return settings.value(kPrinterGroup + QLatin1Char('/') + printer).toString();
}

// Updates two places: the printer's own watermark file through set(), and the scheme name in the
// printer configuration, which only serves to show the choice again. The result is true only when
// both were written.
bool WatermarkForm::SaveWatermarkSelect(const QString &printer, stWatermarkInfo info)
{
    Water::CWatermark mark = SchemeToRenderer(info);
    const bool fileWritten = mark.set(printer.toLocal8Bit().constData());
    if (!IsSafeQueueName(printer))
        return false;
    // Entries are added or overwritten, never removed.
    const QString path = InstallRoot::WatermarkPrinterCfgFile();
    const QString key = kPrinterGroup + QLatin1Char('/') + printer;
    // The file is saved as a whole, so the entries of the other printers are read first and
    // written back with this one.
    QList<QPair<QString, QVariant>> values = ReadIniValues(path);
    auto entry = std::find_if(values.begin(), values.end(), [&key](const auto &v) { return v.first == key; });
    if (entry != values.end())
        entry->second = info.name;
    else
        values.append({key, info.name});
    return SaveIniFile(path, values) && fileWritten;
}

// Returns the index of the first scheme with this name, or -1. The index counts schemes, not list
// rows, which start with the "no watermark" row.
int WatermarkForm::FindScheme(const QString &name) const
{
    for (int i = 0; i < m_listWatermarkInfo.size(); ++i) {
        if (m_listWatermarkInfo.at(i).name == name)
            return i;
    }
    return -1;
}

// Called on the GUI thread. There is one pending slot, not a queue: with a render running,
// requests for sizes 70, 71 and 72 overwrite each other and only 72 is rendered next.
void WatermarkForm::ShowPreview(const stWatermarkInfo &info)
{
    ++m_previewSerial;
    QMutexLocker lock(&m_mutex);
    m_pendingPreview = info;
    m_pendingSerial = m_previewSerial;
    if (m_previewRunning)
        return;   // the running task takes the newest request next
    // Set before the task starts and still under the lock, so a second request cannot start a
    // second task. A task that begins at once waits at its own lock until this function returns.
    m_previewRunning = true;
    m_futureThread = QtConcurrent::run(QThreadPool::globalInstance(), [this] { UpdateImageLabel(); });
}

void WatermarkForm::ClearPreview()
{
    ++m_previewSerial;   // a render still on its way is not shown
    m_ui->labelPreview->clear();
}

// Runs on a pool thread and touches no widget. It renders pending requests until none is left,
// taking a copy of each so that the lock is not held during the slow work.
void WatermarkForm::UpdateImageLabel()
{
    for (;;) {
        stWatermarkInfo request;
        quint64 serial = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (m_pendingPreview.text.isEmpty()) {
                // The flag falls under the same lock that found nothing pending. A request
                // therefore either arrives before this check and is taken, or finds the flag down
                // and starts a new task; none is left lying.
                m_previewRunning = false;
                return;
            }
            request = m_pendingPreview;
            serial = m_pendingSerial;
            // Marks the slot as taken; otherwise the loop would render the same request for ever.
            m_pendingPreview.text.clear();
        }
        Water::CWatermark mark = SchemeToRenderer(request);
        Water::CWaterImage page;
        // A failed render, for instance when no font file was found for the family, posts nothing,
        // and the loop goes on to a newer request.
        if (!mark.preview(page, kPreviewWidth, kPreviewHeight))
            continue;
        auto bmp = std::make_shared<const std::vector<unsigned char>>(Water::ScreenImage(page));
        // The page takes 4768 x 6824 bytes, about 32.5 MB, and bmp already holds a copy of its
        // pixels, so it is freed before the next round. The queued call shares bmp by pointer and
        // does not copy it.
        page.Release();
        // Widgets belong to the GUI thread: the bytes travel there queued.
        QMetaObject::invokeMethod(this, [this, serial, bmp] { SetPreviewImage(serial, bmp); },
                                  Qt::QueuedConnection);
    }
}

void WatermarkForm::SetPreviewImage(quint64 serial,
                                    const std::shared_ptr<const std::vector<unsigned char>> &bmp)
{
    // Both numbers are compared on the GUI thread, the only one that changes m_previewSerial, so
    // no lock is needed. If request 5 finishes after request 6 was made, its image is dropped
    // here.
    if (serial != m_previewSerial)
        return;   // a newer request or a clear came since
    const QImage page = QImage::fromData(bmp->data(), int(bmp->size()), "BMP");
    if (page.isNull())
        return;
    m_ui->labelPreview->setPixmap(QPixmap::fromImage(ShrinkToLabel(page, m_ui->labelPreview->size())));
}

// Selects the row of the scheme assigned to the printer. Without an assignment, or when the
// assigned name is no longer listed, row 0 is selected.
void WatermarkForm::OnComboBoxDeviceChanged(int index)
{
    if (index < 0 || index >= m_listPrinterInfo.size())
        return;
    const QString assigned = GetWatermarkSelect(m_listPrinterInfo.at(index).strName);
    int row = 0;
    if (!assigned.isEmpty()) {
        const QList<QListWidgetItem *> items = m_ui->listWidget->findItems(assigned, Qt::MatchExactly);
        if (!items.isEmpty()) {
            // Starts one past the last row so that any match is smaller; the topmost match wins.
            row = m_ui->listWidget->count();
            for (QListWidgetItem *item : items)
                row = std::min(row, m_ui->listWidget->row(item));
        }
    }
    // Changing the current row triggers OnListWidgetSelectChanged, which starts or clears the
    // preview.
    m_ui->listWidget->setCurrentRow(row);
}

void WatermarkForm::OnListWidgetSelectChanged(int row)
{
    if (row >= 1 && row < m_ui->listWidget->count()) {
        const int scheme = FindScheme(m_ui->listWidget->item(row)->text());
        if (scheme >= 0)
            ShowPreview(m_listWatermarkInfo.at(scheme));
        return;
    }
    // Reached for row 0 and for -1, the value reported when no row is current.
    ClearPreview();
}

// An edit index of -1 marks the scheme as new, so that saving appends it instead of replacing one.
void WatermarkForm::OnButtonNewClicked()
{
    m_iEditIndex = -1;
    GetInitInfo(m_stEditInfo);
    ClearPreview();
    ShowEdit();
}

void WatermarkForm::OnButtonEditClicked()
{
    const int row = m_ui->listWidget->currentRow();
    if (row < 1) {
        ShowMessageBoxOk(QStringLiteral("无法编辑该选项"));
        return;
    }
    const int scheme = FindScheme(m_ui->listWidget->item(row)->text());
    if (scheme < 0)
        return;
    m_iEditIndex = scheme;
    // A copy: the list stays unchanged until the edit is confirmed, so cancelling has nothing to
    // undo.
    m_stEditInfo = m_listWatermarkInfo.at(scheme);
    ShowEdit();
}

void WatermarkForm::OnButtonDeleteClicked()
{
    const int row = m_ui->listWidget->currentRow();
    if (row < 1) {
        ShowMessageBoxOk(QStringLiteral("无法删除该选项"));
        return;
    }
    const QString name = m_ui->listWidget->item(row)->text();
    // The assignments are read from the configuration for each listed printer, so a scheme that
    // one of them still uses is kept.
    for (const stPrinterInfo &printer : std::as_const(m_listPrinterInfo)) {
        if (GetWatermarkSelect(printer.strName) == name) {
            ShowMessageBoxOk(QStringLiteral("一台或多台打印机正在使用该水印方案，无法删除"));
            return;
        }
    }
    const int scheme = FindScheme(name);
    if (scheme >= 0)
        m_listWatermarkInfo.removeAt(scheme);
    StoreSchemes();
}

// Saves the list after a change in memory and then rebuilds the list widget from it. On failure
// the change in memory is discarded by reading the file again.
void WatermarkForm::StoreSchemes()
{
    if (SaveWatermarkInfo()) {
        RefreshListWidget();
        return;
    }
    // A save that failed must not look done: the list shows what the file
    // holds, which is what the next visit shows.
    GetWatermarkInfoList();
    RefreshListWidget();
    ShowList();
    ShowMessageBoxOk(QStringLiteral("设置失败！"));
}

void WatermarkForm::OnButtonSetClicked()
{
    const int index = m_comboBoxDevice->currentIndex();
    if (index < 0 || index >= m_listPrinterInfo.size()) {
        ShowMessageBoxOk(QStringLiteral("请选择一个打印机进行操作！"));
        return;
    }
    // A copy, so the printer used below does not depend on the list staying as it is while a
    // message box is open.
    const stPrinterInfo printer = m_listPrinterInfo.at(index);
    if (!CheckIsT47ZQPrinter(PidOfModelText(printer.enType))) {
        ShowMessageBoxOk(QStringLiteral("不支持该打印机型号！"));
        return;
    }
    const int row = m_ui->listWidget->currentRow();
    stWatermarkInfo scheme;   // row "无": no watermark
    const int found = row >= 1 ? FindScheme(m_ui->listWidget->item(row)->text()) : -1;
    // Row 0 passes although it has no scheme. What is refused is no current row at all, or a row
    // whose name is not among the schemes.
    if (row < 0 || (row >= 1 && found < 0)) {
        ShowMessageBoxOk(QStringLiteral("请选择一个水印进行操作！"));
        return;
    }
    // For row 0 the scheme stays empty: its empty text makes set() remove the printer's file, and
    // its empty name is stored as the choice, which later selects row 0 again.
    if (found >= 0)
        scheme = m_listWatermarkInfo.at(found);
    const bool applied = SaveWatermarkSelect(printer.strName, scheme);
    ShowMessageBoxOk(applied ? QStringLiteral("设置成功！") : QStringLiteral("设置失败！"));
}

void WatermarkForm::OnButtonEditCancelClicked()
{
    ShowList();
    // Starting a new scheme cleared the preview while the list kept its current row, so the
    // preview of that row is requested again.
    if (m_iEditIndex == -1)
        OnListWidgetSelectChanged(m_ui->listWidget->currentRow());
}

void WatermarkForm::OnButtonEditSetlicked()
{
    const QString name = m_ui->lineEditName->text();
    const QString text = m_ui->lineEditText->text();
    const int size = m_ui->spinBoxSize->value();
    if (name.isEmpty() || text.isEmpty()) {
        ShowMessageBoxOk(QStringLiteral("数据无效"));
        return;
    }
    for (int i = 0; i < m_listWatermarkInfo.size(); ++i) {
        // The scheme being edited may keep its own name. For a new one the index is -1, which
        // equals no i, so it is compared with all of them. Names must be unique because schemes
        // are looked up by name.
        if (i != m_iEditIndex && m_listWatermarkInfo.at(i).name == name) {
            ShowMessageBoxOk(QStringLiteral("名称重复"));
            return;
        }
    }
    // An edit that alters nothing skips the save. A new scheme always counts as changed.
    const bool changed = m_iEditIndex == -1 || name != m_stEditInfo.name || text != m_stEditInfo.text
                         || size != m_stEditInfo.size;
    if (changed) {
        // Only the three edited fields are replaced; font, form, density, angle and position keep
        // the values m_stEditInfo was given when the editor opened.
        m_stEditInfo.name = name;
        m_stEditInfo.text = text;
        m_stEditInfo.size = size;
        if (m_iEditIndex == -1)
            m_listWatermarkInfo.append(m_stEditInfo);
        else
            m_listWatermarkInfo[m_iEditIndex] = m_stEditInfo;
        StoreSchemes();
    }
    ShowList();
}

void WatermarkForm::OnLineEditTextFinished()
{
    const QString text = m_ui->lineEditText->text();
    // editingFinished also comes when the field merely loses focus, so unchanged text must not
    // start another render.
    if (text == m_lastEditInfo.text)
        return;
    m_lastEditInfo.text = text;
    stWatermarkInfo request = m_stEditInfo;
    request.text = text;
    // Takes the size last seen in the spin box, not the one in m_stEditInfo, which stays at the
    // old value until the edit is confirmed.
    request.size = m_lastEditInfo.size;
    ShowPreview(request);
}

void WatermarkForm::OnSpinBoxSizeFinished(int value)
{
    // ShowEdit stores the size before it sets the spin box, so the signal caused by that ends
    // here.
    if (value == m_lastEditInfo.size)
        return;
    m_lastEditInfo.size = value;
    stWatermarkInfo request = m_stEditInfo;
    request.text = m_lastEditInfo.text;
    request.size = value;
    ShowPreview(request);
}
