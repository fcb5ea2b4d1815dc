#ifndef VEXACOMBOBOX_H
#define VEXACOMBOBOX_H

// The policy chooser of the main page: a combo box whose popup is a list
// widget, each row carrying a row widget with an optional delete icon.

#include <QComboBox>
#include <QLabel>
#include <QWidget>

class QListWidget;

// A clickable picture: the delete icon of a saved-policy row. Its look
// comes from the application style sheet (rule "MyLabel").
class MyLabel : public QLabel
{
    Q_OBJECT
public:
    explicit MyLabel(QWidget* parent = nullptr);

signals:
    void clicked();  // declared for callers; never emitted
    void pressed();
    void release();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// The widget laid over one row of the popup list. Its row index follows the
// row's position: it is lowered when a row above it is removed.
class VexaCombBoxItem : public QWidget
{
    Q_OBJECT
public:
    VexaCombBoxItem(QWidget* parent, int index, bool withDeleteIcon);

    void setLabelContent(QString name);
    QString getName() const;
    int getIndex() const;
    MyLabel* deleteIcon() const { return m_label; }

signals:
    void deleteThis(VexaCombBoxItem* item);

public slots:
    void deleteThis();
    void itemBeenDelete(int index);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    MyLabel* m_label = nullptr;
    int m_index = 0;
    QString m_name;
};

class VexaCombobox : public QComboBox
{
    Q_OBJECT
public:
    explicit VexaCombobox(QWidget* parent = nullptr);

    // Rows 0 to 3: the fixed entries, without a delete icon.
    void policy_insertItem(int index, const QString& name);
    // A saved policy, appended with a delete icon.
    void policy_add(const QString& name);

    QListWidget* listWidget() const { return m_list; }
    // The row widget of a row, or null.
    VexaCombBoxItem* rowWidget(int row) const;

    // The base class's removal by row stays available beside the slot below.
    using QComboBox::removeItem;

signals:
    void itemDeleted(int index);
    void removeThisItem(VexaCombBoxItem* item);

public slots:
    void getItemDeleteSignal(VexaCombBoxItem* item);
    void removeItem(VexaCombBoxItem* item);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    VexaCombBoxItem* appendRow(int index, const QString& name, bool withDeleteIcon);

    QListWidget* m_list = nullptr;
};

#endif
