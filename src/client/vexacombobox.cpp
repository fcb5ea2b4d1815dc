/*
 * Builds a combo box whose popup rows carry their own widget, with a delete icon on the added
 * ones. Releasing the icon makes the row emit itself, and the box passes that on as removeThisItem
 * without removing anything. The receiver decides and calls removeItem, which drops the row and
 * emits itemDeleted so that later rows correct their index. This works only while each stored
 * index equals the row's position.
 */
#include "vexacombobox.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>

MyLabel::MyLabel(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
}

void MyLabel::mousePressEvent(QMouseEvent* event)
{
    qDebug() << "this btn has been pressed";
    emit pressed();
    // Accepted, so the list under the icon does not select the row.
    event->accept();
}

void MyLabel::mouseReleaseEvent(QMouseEvent* event)
{
    qDebug() << "this btn has been Release";
    emit release();
    event->accept();
}

// Ignored, the move goes on to the row widget, which passes it on in turn.
void MyLabel::mouseMoveEvent(QMouseEvent* event)
{
    event->ignore();
}

VexaCombBoxItem::VexaCombBoxItem(QWidget* parent, int index, bool withDeleteIcon)
    : QWidget(parent), m_index(index)
{
    setMouseTracking(true);
    auto* layout = new QHBoxLayout(this);
    m_label = new MyLabel(this);
    m_label->setMinimumWidth(20);
    m_label->setMaximumSize(20, 20);
    m_label->setAlignment(Qt::AlignLeft);
    layout->addStretch();
    layout->addWidget(m_label);
    layout->setContentsMargins(0, 0, 20, 0);
    // deleteThis is both a slot without arguments and a signal with one, so the overload has to be
    // named.
    connect(m_label, &MyLabel::release, this, qOverload<>(&VexaCombBoxItem::deleteThis));
    if (!withDeleteIcon)
        m_label->hide();
}

void VexaCombBoxItem::setLabelContent(QString name)
{
    m_name = std::move(name);
}

QString VexaCombBoxItem::getName() const
{
    return m_name;
}

int VexaCombBoxItem::getIndex() const
{
    return m_index;
}

void VexaCombBoxItem::deleteThis()
{
    emit deleteThis(this);
}

// When row 4 goes, row 5 becomes 4 and row 3 stays as it is.
void VexaCombBoxItem::itemBeenDelete(int index)
{
    qDebug() << "my index is:" << m_index;
    if (index < m_index)
        --m_index;
    qDebug() << "my index now is:" << m_index;
}

void VexaCombBoxItem::mouseMoveEvent(QMouseEvent* event)
{
    // Passed on, so the list's hover highlight follows the pointer.
    event->ignore();
}

VexaCombobox::VexaCombobox(QWidget* parent) : QComboBox(parent)
{
    m_list = new QListWidget(this);
    // The box shares the list widget's own model, so rows added to the list are rows of the box
    // and can still carry widgets. The model is set before the view, because the box hands its
    // model to the view.
    setModel(m_list->model());
    setView(m_list);
    // Otherwise Enter in the editable box would add the typed name as a row without a row widget.
    setInsertPolicy(QComboBox::NoInsert);
}

// Always appends at the end; index is only recorded and must equal the new row's position. The
// name goes to the list item, for the box's text, and to the row widget, for getName.
VexaCombBoxItem* VexaCombobox::appendRow(int index, const QString& name, bool withDeleteIcon)
{
    auto* row = new VexaCombBoxItem(this, index, withDeleteIcon);
    row->setLabelContent(name);
    auto* item = new QListWidgetItem(name);
    m_list->addItem(item);
    row->setToolTip(name);
    row->setAttribute(Qt::WA_AlwaysShowToolTips);
    m_list->setItemWidget(item, row);
    return row;
}

void VexaCombobox::policy_insertItem(int index, const QString& name)
{
    appendRow(index, name, false);
}

void VexaCombobox::policy_add(const QString& name)
{
    // count() is read before the row is added and so is its position: with four rows present the
    // new one is row 4.
    auto* row = appendRow(count(), name, true);
    connect(row, qOverload<VexaCombBoxItem*>(&VexaCombBoxItem::deleteThis), this,
            &VexaCombobox::getItemDeleteSignal);
    // Only added rows follow deletions; the rows of policy_insertItem keep their index and so must
    // stand before them.
    connect(this, &VexaCombobox::itemDeleted, row, &VexaCombBoxItem::itemBeenDelete);
}

VexaCombBoxItem* VexaCombobox::rowWidget(int row) const
{
    return qobject_cast<VexaCombBoxItem*>(m_list->itemWidget(m_list->item(row)));
}

void VexaCombobox::getItemDeleteSignal(VexaCombBoxItem* item)
{
    emit removeThisItem(item);
}

void VexaCombobox::removeItem(VexaCombBoxItem* item)
{
    if (!item)
        return;
    // Read before the row goes: removing the row disposes of its row widget.
    const int index = item->getIndex();
    // The popup closes before a row it shows is taken away.
    hidePopup();
    QComboBox::removeItem(index);
    // Emitted after the removal, when the remaining rows have already moved up.
    emit itemDeleted(index);
}

void VexaCombobox::focusOutEvent(QFocusEvent*)
{
    // Deliberately empty: while the name of a new policy is typed into the
    // box, moving the focus away leaves the typed text and the box as they are.
}
