#ifndef TESTS_SUPPORT_MSGBOXANSWERER_H
#define TESTS_SUPPORT_MSGBOXANSWERER_H

// Answers the modal message boxes a window opens, as a user would, and
// records what each one showed. The boxes may open inside nested event loops
// (a slot that runs exec()); the answerer polls from a timer, so it reaches
// them there too.
//
//   testsupport::MsgBoxAnswerer boxes;
//   boxes.answer({QMessageBox::Cancel});   // the first box gets Cancel, later ones Ok
//   QTest::mouseClick(button, Qt::LeftButton);
//   QCOMPARE(boxes.seen().size(), 1);
//   QCOMPARE(boxes.seen().at(0).text, "...");

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace testsupport {

struct SeenBox
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QStringList buttons;   // button texts in the box's order
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    qint64 seenAtMs = 0;   // when the box was found, counted from the answerer's start
};

class MsgBoxAnswerer
{
public:
    MsgBoxAnswerer()
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    // Buttons pressed for the next boxes, in order; once used up: Ok, or the
    // only button when there is no Ok.
    void answer(const QList<QMessageBox::StandardButton> &buttons) { m_answers = buttons; }
    const QList<SeenBox> &seen() const { return m_seen; }
    QStringList texts() const
    {
        QStringList list;
        for (const SeenBox &box : m_seen)
            list << box.text;
        return list;
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == m_last)
            return;
        m_last = box;
        SeenBox seen;
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text();
        if (box->defaultButton())
            seen.defaultButton = box->standardButton(box->defaultButton());
        seen.seenAtMs = m_clock.elapsed();
        m_seen << seen;
        QMessageBox::StandardButton which = m_answers.isEmpty() ? QMessageBox::Ok : m_answers.takeFirst();
        QAbstractButton *button = box->button(which);
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().constFirst();
        if (button)
            button->click();
        else
            box->reject();
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
    QList<QMessageBox::StandardButton> m_answers;
    QList<SeenBox> m_seen;
};

}  // namespace testsupport

#endif
