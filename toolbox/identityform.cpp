/*
 * Edits a user name, a password and a validity period that userid::user keeps in a file. InitForm
 * refreshes the device box and has InitEdit load the stored identity, while the set button checks
 * printer, model, texts and period before it writes a new one. The selected printer only decides
 * whether writing is allowed. Periods are minutes in c_timeoutList and seconds in userid::user, so
 * both directions convert by 60.
 */
#include "identityform.h"
#include "ui_identityform.h"

#include "CommonDef.h"
#include "userid.h"

#include <QByteArray>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <openssl/crypto.h>

#include <iterator>

// The box is filled in this order and its row is used directly as the index here, so reordering
// also moves the default row.
const stTimeoutInfo c_timeoutList[5] = {
    {QStringLiteral("10分钟"), 10},
    {QStringLiteral("30分钟"), 30},
    {QStringLiteral("1小时"), 60},
    {QStringLiteral("6小时"), 360},
    {QStringLiteral("1天"), 1440},
};

namespace {

constexpr int kDefaultTimeoutRow = 1;

// Plain identity texts are wiped once they have been handed on.
void Wipe(std::string &text)
{
    // OPENSSL_cleanse is used because a plain memset of memory that is not read again may be
    // optimised away.
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
}

void Wipe(QByteArray &bytes)
{
    // data() detaches a shared array, so the original bytes are cleared only while no other
    // QByteArray shares them.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

QString WithoutPadding(const std::string &plain)
{
    // Removes every zero character, wherever it stands in the text.
    return QString::fromUtf8(plain.data(), qsizetype(plain.size())).remove(QChar(0));
}

}  // namespace

IdentityForm::IdentityForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::IdentityForm)
{
    m_ui->setupUi(this);
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("身份识别认证"));

    // Three rows under the printer row, 35 pixels apart: captions where the
    // printer caption stands, fields where the printer box stands.
    const QRect caption = m_labelPrinterName->geometry();
    const QRect box = m_comboBoxDevice->geometry();
    QLabel *captions[] = {m_ui->labelUser, m_ui->labelPassword, m_ui->labelTimeout};
    QWidget *fields[] = {m_ui->lineEditUser, m_ui->lineEditPassword, m_ui->comboBoxTimeout};
    for (int row = 0; row < 3; ++row) {
        const int y = caption.y() + 35 * (row + 1);
        captions[row]->setGeometry(caption.x(), y, caption.width(), caption.height());
        fields[row]->setGeometry(box.x(), y, box.width(), caption.height());
    }
    m_ui->buttonSet->setGeometry(m_buttonBack->x(), caption.y() + 35 * 4, m_buttonBack->width(),
                                 m_buttonBack->height());

    for (const stTimeoutInfo &choice : c_timeoutList)
        m_ui->comboBoxTimeout->addItem(choice.strText);
    m_ui->comboBoxTimeout->setCurrentIndex(kDefaultTimeoutRow);

    connect(m_ui->buttonSet, &QPushButton::clicked, this, &IdentityForm::OnButtonSetClicked);
}

IdentityForm::~IdentityForm()
{
    delete m_ui;
}

void IdentityForm::InitForm()
{
    RefreshDeviceCombobox();
    InitEdit();
}

void IdentityForm::InitEdit()
{
    // Reset first, so that the early return below leaves an empty form with the default period.
    m_ui->lineEditUser->clear();
    m_ui->lineEditPassword->clear();
    m_ui->comboBoxTimeout->setCurrentIndex(kDefaultTimeoutRow);

    userid::user stored;
    if (!stored.get_from_file() || stored.get_timeout_flag_bool())
        return;
    std::string usr = stored.get_usr_plain();
    std::string pwd = stored.get_pwd_plain();
    m_ui->lineEditUser->setText(WithoutPadding(usr));
    m_ui->lineEditPassword->setText(WithoutPadding(pwd));
    Wipe(usr);
    Wipe(pwd);

    // 3600 seconds give 60 and select row 2. A period that matches no row keeps the default set
    // above.
    const long minutes = stored.get_timeout_plain() / 60;
    for (int row = 0; row < int(std::size(c_timeoutList)); ++row) {
        if (c_timeoutList[row].iMinutes == minutes) {
            m_ui->comboBoxTimeout->setCurrentIndex(row);
            break;
        }
    }
}

// The stored identity does not depend on the printer, so a new selection leaves the typed texts
// alone.
void IdentityForm::OnComboBoxDeviceChanged(int)
{
}

bool IdentityForm::CheckIsT47ZQPrinter(int pid)
{
    return IsZQFamilyPid(pid);
}

void IdentityForm::OnButtonSetClicked()
{
    stPrinterInfo printer;
    if (!CurrentPrinter(printer)) {
        ShowMessageBoxOk(QStringLiteral("请选择一个打印机进行操作！"));
        return;
    }
    // PidOfModelText gives 0 for a model text that is not in the table.
    if (!CheckIsT47ZQPrinter(PidOfModelText(printer.enType))) {
        ShowMessageBoxOk(QStringLiteral("不支持该打印机型号！"));
        return;
    }
    // Taken as typed: blanks count as content.
    if (m_ui->lineEditUser->text().isEmpty() || m_ui->lineEditPassword->text().isEmpty()) {
        ShowMessageBoxOk(QStringLiteral("用户名/密码为空！"));
        return;
    }
    // currentIndex() is -1 when nothing is selected, which must not reach the array.
    const int row = m_ui->comboBoxTimeout->currentIndex();
    if (row < 0 || row >= int(std::size(c_timeoutList))) {
        ShowMessageBoxOk(QStringLiteral("请选择有效时间！"));
        return;
    }

    userid::user identity;
    QByteArray usr = m_ui->lineEditUser->text().toUtf8();
    QByteArray pwd = m_ui->lineEditPassword->text().toUtf8();
    // toStdString() makes its own copy, so both byte arrays can be wiped before the file is
    // written.
    identity.usr = usr.toStdString();
    identity.pwd = pwd.toStdString();
    Wipe(usr);
    Wipe(pwd);
    // Minutes to seconds: the one-day row gives 1440 * 60 = 86400.
    identity.timeout_sec = long(c_timeoutList[row].iMinutes) * 60;
    const bool written = identity.set_tofile();
    ShowMessageBoxOk(written ? QStringLiteral("添加成功！") : QStringLiteral("添加失败！"));
}
