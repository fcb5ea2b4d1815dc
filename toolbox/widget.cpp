/*
 * Builds the main window from a stack of pages and switches between them. A page asks for a switch
 * by emitting SgnChangeForm with a page index; SlotChangeForm receives it, prepares the page if it
 * is a BaseForm and then shows it.
 */
#include "widget.h"
#include "ui_widget.h"

#include "alignmentform.h"
#include "auditform.h"
#include "baseform.h"
#include "cleanform.h"
#include "homeform.h"
#include "identityform.h"
#include "netform.h"
#include "netsecurityform.h"
#include "toolboxpages.h"
#include "watermarkform.h"

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QStackedWidget>

Widget::Widget(QWidget *parent) : QWidget(parent), ui(new Ui::Widget)
{
    ui->setupUi(this);
    resize(400, 400);
    setWindowIcon(QIcon(QStringLiteral("://Resource/telmor_logo.png")));
    setWindowTitle(QStringLiteral("澜拓激光打印工具"));

    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setFixedSize(width(), height());
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        // Half the spare space goes on either side: on a 1920 x 1080 screen the 400 x 400 window
        // lands at (760, 340).
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
    }

    m_pStackedWidget = new QStackedWidget(this);
    m_pStackedWidget->setGeometry(0, 0, width(), height());

    m_pHomeForm = new HomeForm(this);
    m_pAlignmentForm = new AlignmentForm(this);
    m_pCleanForm = new CleanForm(this);
    m_pNetForm = new NetForm(this);
    m_pWatermarkForm = new WatermarkForm(this);
    m_pAuditForm = new AuditForm(this);
    m_pNetSecurityForm = new NetSecurityForm(this);
    m_pIdentityForm = new IdentityForm(this);

    // The position in this array becomes the stack index, so the order must agree with the page
    // constants used by SlotChangeForm and its callers.
    QWidget *const pages[PAGE_COUNT] = {m_pHomeForm, m_pAlignmentForm, m_pCleanForm,
                                        m_pNetForm, m_pWatermarkForm, m_pAuditForm,
                                        m_pNetSecurityForm, m_pIdentityForm};
    for (QWidget *page : pages)
        m_pStackedWidget->addWidget(page);
    m_pStackedWidget->setCurrentIndex(PAGE_HOME);

    connect(m_pHomeForm, &HomeForm::SgnChangeForm, this, &Widget::SlotChangeForm);
    for (QWidget *page : pages) {
        // The cast gives null for a page not derived from BaseForm, which is then skipped.
        if (auto *form = qobject_cast<BaseForm *>(page))
            connect(form, &BaseForm::SgnChangeForm, this, &Widget::SlotChangeForm);
    }
}

Widget::~Widget()
{
    // The stack and the pages are child widgets, so Qt deletes them with the window.
    delete ui;
}

void Widget::SlotChangeForm(int page)
{
    // An index outside the stack leaves the current page showing.
    if (page < 0 || page >= m_pStackedWidget->count())
        return;
    if (page != PAGE_HOME) {
        // The page is shown only after it has re-read the printer list and
        // reset itself, including any message box it raised on the way.
        if (auto *form = qobject_cast<BaseForm *>(m_pStackedWidget->widget(page)))
            form->InitForm();
    }
    m_pStackedWidget->setCurrentIndex(page);
}
