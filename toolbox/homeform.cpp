/*
 * Lays out a page with a logo, a title and a column of buttons, and turns each button click into a
 * SgnChangeForm signal that carries a page number. The buttons are made from one local table,
 * which ties the member pointer, object name, caption and slot together. The page switches nothing
 * itself and keeps no state beyond its widgets; the signal's receiver acts on the number.
 */
#include "homeform.h"
#include "ui_homeform.h"

#include "toolboxpages.h"
#include "toolboxutil.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

constexpr int kLogoWidth = 80;
constexpr int kButtonWidth = 200;
// What the shipped pictures give; used when a picture has no size, so the
// page never divides by a zero proportion.
constexpr int kLogoHeightFallback = 80;
constexpr int kButtonHeightFallback = 30;

}  // namespace

HomeForm::HomeForm(QWidget *parent) : QWidget(parent), ui(new Ui::HomeForm)
{
    ui->setupUi(this);
    resize(400, 400);

    const QPixmap logo(QStringLiteral("://Resource/telmor.png"));
    m_labelLogo = new QLabel(this);
    m_labelLogo->setObjectName(QStringLiteral("labelLogo"));
    // A picture that fails to load is 0 x 0, so both sides are tested before the division. A 160 x
    // 120 logo would give 80 * 0.75 = 60.
    int logoHeight = kLogoHeightFallback;
    if (logo.width() > 0 && logo.height() > 0)
        logoHeight = int(kLogoWidth * (double(logo.height()) / double(logo.width())));
    m_labelLogo->setGeometry(20, 20, kLogoWidth, logoHeight);
    m_labelLogo->setAlignment(Qt::AlignCenter);
    m_labelLogo->setScaledContents(true);
    m_labelLogo->setPixmap(logo);

    m_labelTitle = new QLabel(QStringLiteral("激光打印工具"), this);
    m_labelTitle->setObjectName(QStringLiteral("labelTitle"));
    m_labelTitle->setGeometry(200, 35, 150, 26);
    QFont font = m_labelTitle->font();
    font.setPointSize(18);
    m_labelTitle->setFont(font);
    // Called after the font is set, so the label takes the size that the 18-point text needs; only
    // the position of the geometry above remains.
    m_labelTitle->adjustSize();

    // The button picture only gives the buttons their proportions.
    const QPixmap buttonPicture(QStringLiteral("://Resource/button_net.png"));
    const int buttonHeight = PictureHeightForWidth(buttonPicture.size(), kButtonWidth, kButtonHeightFallback);
    // Uses the width set by resize() above: (400 - 200) / 2 = 100.
    const int x = (width() - kButtonWidth) / 2;

    // `button` is a reference to the member pointer, so the loop below fills the members through
    // the table. The const of a row does not reach what the reference refers to.
    struct ButtonDef {
        QPushButton *&button;
        const char *name;
        QString text;
        void (HomeForm::*slot)();
    };
    // The row order is the order on the page from top to bottom.
    const ButtonDef buttons[] = {
        {m_buttonNet, "buttonNet", QStringLiteral("网络设置"), &HomeForm::OnButtonNetFormClicked},
        {m_buttonWatermark, "buttonWatermark", QStringLiteral("水印设置"),
         &HomeForm::OnButtonWatermarkFormClicked},
        {m_buttonAudit, "buttonAudit", QStringLiteral("打印机日志"), &HomeForm::OnButtonAuditFormClicked},
        {m_buttonNetSecurity, "buttonNetSecurity", QStringLiteral("网络安全防护"),
         &HomeForm::OnButtonNetSecurityClicked},
        {m_buttonIdentity, "buttonIdentity", QStringLiteral("身份识别认证"),
         &HomeForm::OnButtonIdentityFormClicked},
    };
    // Five rows stand at 160, 200, 240, 280 and 320. With the fallback height of 30 that leaves
    // gaps of 10 pixels; a button picture giving more than 40 would make them overlap.
    int y = 160;
    for (const ButtonDef &def : buttons) {
        def.button = new QPushButton(def.text, this);
        def.button->setObjectName(QLatin1String(def.name));
        def.button->setGeometry(x, y, kButtonWidth, buttonHeight);
        connect(def.button, &QPushButton::clicked, this, def.slot);
        y += 40;
    }
}

HomeForm::~HomeForm()
{
    // Frees only the Ui object; the labels and buttons belong to the form as its children.
    delete ui;
}

void HomeForm::OnButtonNetFormClicked() { emit SgnChangeForm(PAGE_NET); }
void HomeForm::OnButtonWatermarkFormClicked() { emit SgnChangeForm(PAGE_WATERMARK); }
void HomeForm::OnButtonAuditFormClicked() { emit SgnChangeForm(PAGE_AUDIT); }
void HomeForm::OnButtonNetSecurityClicked() { emit SgnChangeForm(PAGE_NETSECURITY); }
void HomeForm::OnButtonIdentityFormClicked() { emit SgnChangeForm(PAGE_IDENTITY); }
void HomeForm::OnButtonCleanFormClicked() { emit SgnChangeForm(PAGE_CLEAN); }
void HomeForm::OnButtonAlignmentFormClicked() { emit SgnChangeForm(PAGE_ALIGNMENT); }
