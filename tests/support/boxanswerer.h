#ifndef TESTS_SUPPORT_BOXANSWERER_H
#define TESTS_SUPPORT_BOXANSWERER_H

// Answers the modal message boxes and dialogs a window opens, as a user
// would, and records what each one showed.
//
// It is an application event filter: every modal box is seen while it is
// shown (on the ShowToParent event that ends show(), after the box's own
// showEvent has added its automatic Ok button), so a box that opens and closes within one turn of the event loop
// (a waiting box closed by a result that was already queued) is recorded
// too; a poller (timer plus activeModalWidget()) misses that one. The answer
// is a queued call, so it runs inside the box's own event loop, as a click
// would; a box already gone by then is left alone.
//
//   testsupport::BoxAnswerer boxes;
//   boxes.answer(QMessageBox::Cancel);          // the first box gets Cancel,
//   boxes.answer(QStringLiteral("确  定"));     // the second the button of that text,
//   boxes.onDialog<MyDialog>([](MyDialog *d) { ... });   // a dialog of that type
//   QTest::mouseClick(button, Qt::LeftButton);
//   QCOMPARE(boxes.texts(), QStringList{"..."});
//
// Without a queued answer a message box gets its Ok button, else its default
// button, else its first accepting button (Yes), else its only visible
// button, else a reject (Escape, the close button); another dialog gets a reject. While several answerers live (a
// fixture's and a test's own), all record and the newest answers. Call
// CloseModals() in cleanup() to close whatever a failed test left open.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <initializer_list>

namespace testsupport {

// One box or dialog as the user saw it when it came up.
struct SeenBox
{
    QString className;     // e.g. "QMessageBox", or the dialog's own class
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;
    QStringList buttons;   // texts of the buttons a user can press, in the box's order
    QMessageBox::StandardButtons standardButtons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    qint64 seenAtMs = 0;   // counted from the answerer's start
};

class BoxAnswerer : public QObject
{
public:
    BoxAnswerer() : m_older(Newest())
    {
        m_clock.start();
        Newest() = this;
        qApp->installEventFilter(this);
    }
    ~BoxAnswerer() override
    {
        qApp->removeEventFilter(this);
        for (BoxAnswerer **link = &Newest(); *link; link = &(*link)->m_older) {
            if (*link == this) {
                *link = m_older;
                break;
            }
        }
    }
    BoxAnswerer(const BoxAnswerer &) = delete;
    BoxAnswerer &operator=(const BoxAnswerer &) = delete;

    // The button pressed on the next message box that has it (a box without
    // it in between gets what a user would press).
    void answer(QMessageBox::StandardButton button)
    {
        m_answers << Answer{[button](QDialog *dialog) { return findButton(dialog, button, QString()); },
                            [button](QDialog *dialog) { press(dialog, button, QString()); }};
    }
    void answer(const QString &buttonText)
    {
        m_answers << Answer{[buttonText](QDialog *dialog) {
                                return findButton(dialog, QMessageBox::NoButton, buttonText);
                            },
                            [buttonText](QDialog *dialog) { press(dialog, QMessageBox::NoButton, buttonText); }};
    }
    void answer(std::initializer_list<QMessageBox::StandardButton> buttons)
    {
        for (QMessageBox::StandardButton button : buttons)
            answer(button);
    }
    void answer(const QList<QMessageBox::StandardButton> &buttons)
    {
        for (QMessageBox::StandardButton button : buttons)
            answer(button);
    }
    void answer(const QStringList &buttonTexts)
    {
        for (const QString &text : buttonTexts)
            answer(text);
    }

    // Runs `act` on the next modal dialog of type T (a message box is a
    // QMessageBox and a QDialog) in place of a click; `act` closes it.
    template <typename T>
    void onDialog(std::function<void(T *)> act)
    {
        m_answers << Answer{[](QDialog *dialog) { return qobject_cast<T *>(dialog) != nullptr; },
                            [act](QDialog *dialog) { act(static_cast<T *>(dialog)); }};
    }

    const QList<SeenBox> &seen() const { return m_seen; }
    QStringList texts() const
    {
        QStringList list;
        for (const SeenBox &box : m_seen)
            list << box.text;
        return list;
    }
    // "title|text" of every box, for failure messages.
    QString describe() const
    {
        QStringList all;
        for (const SeenBox &box : m_seen)
            all << box.title + "|" + box.text;
        return all.join(QStringLiteral(" ; "));
    }
    void clear() { m_seen.clear(); }
    // Queued answers that no box has taken yet.
    int pendingAnswers() const { return int(m_answers.size()); }

    // Closes every modal box or dialog still open (innermost first).
    static void CloseModals()
    {
        for (int guard = 0; guard < 16; ++guard) {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            if (modal->isVisible())
                modal->close();
            if (modal->isVisible())
                modal->hide();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShowToParent && watched->isWidgetType()) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow() && dialog->isModal())
                seenNow(dialog);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Answer
    {
        std::function<bool(QDialog *)> fits;
        std::function<void(QDialog *)> act;
    };

    static bool pressable(const QAbstractButton *button)
    {
        return button && !button->isHidden() && button->isEnabled();
    }

    static QList<QAbstractButton *> pressableButtons(QMessageBox *box)
    {
        QList<QAbstractButton *> list;
        for (QAbstractButton *button : box->buttons())
            if (pressable(button))
                list << button;
        return list;
    }

    // The pressable button of a message box: by text when `text` is set,
    // else by standard button.
    static QAbstractButton *findButton(QDialog *dialog, QMessageBox::StandardButton which, const QString &text)
    {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return nullptr;
        if (text.isEmpty())
            return which != QMessageBox::NoButton && pressable(box->button(which)) ? box->button(which) : nullptr;
        for (QAbstractButton *button : pressableButtons(box))
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // Clicks the wanted button; without one (or when it has gone), what a
    // user would press to get rid of the box.
    static void press(QDialog *dialog, QMessageBox::StandardButton which, const QString &text)
    {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box) {
            dialog->reject();
            return;
        }
        QAbstractButton *button = findButton(dialog, which, text);
        if (!button)
            button = defaultChoice(box);
        if (button)
            button->click();
        else
            box->reject();
    }

    static QAbstractButton *defaultChoice(QMessageBox *box)
    {
        if (pressable(box->button(QMessageBox::Ok)))
            return box->button(QMessageBox::Ok);
        if (pressable(box->defaultButton()))
            return box->defaultButton();
        // What Enter presses on a box without a default: its first accepting button.
        const QList<QAbstractButton *> buttons = pressableButtons(box);
        for (QAbstractButton *button : buttons) {
            const QMessageBox::ButtonRole role = box->buttonRole(button);
            if (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole)
                return button;
        }
        return buttons.size() == 1 ? buttons.constFirst() : nullptr;
    }

    void seenNow(QDialog *dialog)
    {
        SeenBox seen;
        seen.className = QString::fromLatin1(dialog->metaObject()->className());
        seen.title = dialog->windowTitle();
        seen.seenAtMs = m_clock.elapsed();
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (box) {
            seen.icon = box->icon();
            seen.text = box->text();
            seen.informativeText = box->informativeText();
            seen.detailedText = box->detailedText();
            for (QAbstractButton *button : pressableButtons(box))
                seen.buttons << button->text();
            seen.standardButtons = box->standardButtons();
            if (box->defaultButton())
                seen.defaultButton = box->standardButton(box->defaultButton());
        } else {
            for (QPushButton *button : dialog->findChildren<QPushButton *>())
                if (pressable(button))
                    seen.buttons << button->text();
        }
        m_seen << seen;
        if (Newest() != this)
            return;

        std::function<void(QDialog *)> act = [](QDialog *d) { press(d, QMessageBox::NoButton, QString()); };
        for (int i = 0; i < m_answers.size(); ++i) {
            if (m_answers.at(i).fits(dialog)) {
                act = m_answers.takeAt(i).act;
                break;
            }
        }
        // Answered from the box's own loop; `shown` tells this showing from
        // a later one of the same object.
        const int shown = dialog->property(kShownProperty).toInt() + 1;
        dialog->setProperty(kShownProperty, shown);
        QPointer<QDialog> guard(dialog);
        QMetaObject::invokeMethod(
            dialog,
            [guard, act, shown] {
                if (guard && guard->isVisible() && guard->property(kShownProperty).toInt() == shown)
                    act(guard.data());
            },
            Qt::QueuedConnection);
    }

    static constexpr const char *kShownProperty = "testsupport.boxShown";

    static BoxAnswerer *&Newest()
    {
        static BoxAnswerer *newest = nullptr;
        return newest;
    }

    BoxAnswerer *m_older;

    QElapsedTimer m_clock;
    QList<Answer> m_answers;
    QList<SeenBox> m_seen;
};

}  // namespace testsupport

#endif
