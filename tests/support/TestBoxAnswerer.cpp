// The suite's box answerer: it records every modal box, also one that opens
// and closes within one turn of the event loop, and answers by standard
// button, by button text, by an action on a dialog, or as a user would.

#include "boxanswerer.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using testsupport::BoxAnswerer;
using testsupport::SeenBox;

namespace {

// A dialog of its own type, as the windows' own dialogs are.
class NameDialog : public QDialog
{
    Q_OBJECT
public:
    NameDialog()
    {
        setWindowTitle(QStringLiteral("dialog"));
        // The dialog is the parent of both widgets and deletes them. The field is kept as a public
        // member so that a test's action can type into it.
        edit = new QLineEdit(this);
        new QPushButton(QStringLiteral("保存"), this);
    }
    QLineEdit *edit;
};

}  // namespace

// Both the single button and the flag set are used as data columns, and each needs its own
// declaration.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)

class TestBoxAnswerer : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test and every data row, also after a failed one, so a box left open cannot
    // disturb the next.
    void cleanup() { BoxAnswerer::CloseModals(); }

    void recordsABoxClosedWithinOneTurn();
    void recordsWhatTheBoxShowed();
    void pressesTheQueuedAnswer_data();
    void pressesTheQueuedAnswer();
    void pressesWhatAUserWouldWithoutAnAnswer_data();
    void pressesWhatAUserWouldWithoutAnAnswer();
    void aBoxWithoutAPressableButtonIsRejected();
    void anAnswerWaitsForABoxWithItsButton();
    void answersBoxesOpenedFromAnAnswerInOrder();
    void theNewestOfTwoAnswerersAnswers();
    void actsOnADialogOfTheGivenType();
    void leavesAModelessDialogAlone();
    void closeModalsEndsABoxLeftOpen();
};

// The waiting box case: the close request is already queued when the box
// starts its loop, so the box is gone after the loop's first turn.
void TestBoxAnswerer::recordsABoxClosedWithinOneTurn()
{
    BoxAnswerer boxes;
    for (int i = 0; i < 20; ++i) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("澜拓激光打印工具"),
                        QStringLiteral("打印机日志读取中......"), QMessageBox::Ok);
        // With Ok hidden the box offers nothing to press, which is why the recorded button list is
        // empty below.
        box.button(QMessageBox::Ok)->hide();
        // The queued call waits until exec() runs the event loop. Capturing the box by reference
        // works because exec() does not return before the box is closed. The result 7 belongs to
        // no button here, so getting it back shows that this call closed the box and not the
        // answerer.
        QMetaObject::invokeMethod(&box, [&box] { box.done(7); }, Qt::QueuedConnection);
        // Not answered: the box had closed itself before the answer's turn.
        QCOMPARE(box.exec(), 7);
    }
    // One record for each round: no box is missed or counted twice, however briefly it was open.
    QCOMPARE(boxes.seen().size(), 20);
    QCOMPARE(boxes.seen().first().text, QStringLiteral("打印机日志读取中......"));
    QCOMPARE(boxes.seen().first().title, QStringLiteral("澜拓激光打印工具"));
    QVERIFY(boxes.seen().first().buttons.isEmpty());
}

void TestBoxAnswerer::recordsWhatTheBoxShowed()
{
    BoxAnswerer boxes;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("ERROR"), QStringLiteral("Device busy"),
                    QMessageBox::Retry | QMessageBox::Cancel);
    box.setInformativeText(QStringLiteral("try again"));
    box.setDetailedText(QStringLiteral("status 3"));
    box.setDefaultButton(QMessageBox::Cancel);
    // No answer is queued and there is no Ok, so the default button, Cancel, is pressed and exec()
    // returns.
    box.exec();
    // A box made without buttons gets Ok when shown; that is recorded too.
    QMessageBox bare;
    bare.setText(QStringLiteral("bare"));
    QCOMPARE(bare.exec(), int(QMessageBox::Ok));

    QCOMPARE(boxes.seen().size(), 2);
    const SeenBox &seen = boxes.seen().first();
    QCOMPARE(seen.className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.title, QStringLiteral("ERROR"));
    QCOMPARE(seen.text, QStringLiteral("Device busy"));
    QCOMPARE(seen.informativeText, QStringLiteral("try again"));
    QCOMPARE(seen.detailedText, QStringLiteral("status 3"));
    QCOMPARE(seen.standardButtons, QMessageBox::Retry | QMessageBox::Cancel);
    QCOMPARE(seen.defaultButton, QMessageBox::Cancel);
    // Compared with the button's own text, because the standard labels depend on the style and the
    // translation.
    QVERIFY(seen.buttons.contains(box.button(QMessageBox::Retry)->text()));
    QVERIFY(seen.buttons.contains(box.button(QMessageBox::Cancel)->text()));
    QCOMPARE(boxes.seen().at(1).standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes.texts(), (QStringList{"Device busy", "bare"}));
    // Each box gives "title|text", joined by " ; ". The second box has no title, so its part
    // starts with the bar.
    QCOMPARE(boxes.describe(), QStringLiteral("ERROR|Device busy ; |bare"));
    boxes.clear();
    QVERIFY(boxes.seen().isEmpty());
}

// The rows answer by button or by text. In the text rows NoButton is a mere filler, since an empty
// byText is what selects the answer by button.
void TestBoxAnswerer::pressesTheQueuedAnswer_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("byButton");
    QTest::addColumn<QString>("byText");
    QTest::addColumn<QMessageBox::StandardButton>("pressed");

    QTest::newRow("Cancel by button") << QMessageBox::Cancel << QString() << QMessageBox::Cancel;
    QTest::newRow("Ok by button") << QMessageBox::Ok << QString() << QMessageBox::Ok;
    QTest::newRow("Cancel by text") << QMessageBox::NoButton << QStringLiteral("取  消") << QMessageBox::Cancel;
    QTest::newRow("Ok by text") << QMessageBox::NoButton << QStringLiteral("确  定") << QMessageBox::Ok;
}

void TestBoxAnswerer::pressesTheQueuedAnswer()
{
    QFETCH(QMessageBox::StandardButton, byButton);
    QFETCH(QString, byText);
    QFETCH(QMessageBox::StandardButton, pressed);

    BoxAnswerer boxes;
    if (byText.isEmpty())
        boxes.answer(byButton);
    else
        boxes.answer(byText);
    QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("确定要修改吗？"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // The labels are set before exec(), because an answer by text is matched against what the box
    // shows. The two spaces inside each label are part of the match.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确  定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取  消"));
    box.setDefaultButton(QMessageBox::Cancel);
    QCOMPARE(box.exec(), int(pressed));
    // Beyond the result code, this proves that the button itself was clicked.
    QCOMPARE(box.standardButton(box.clickedButton()), pressed);
    // An unanswered box with these buttons would get Ok as well, so in the Ok rows this count is
    // what shows that the queued answer was used.
    QCOMPARE(boxes.pendingAnswers(), 0);
    QCOMPARE(boxes.seen().first().buttons, (QStringList{"确  定", "取  消"}));
}

// The rows fix the order of choice: Ok first, then the default button, then the button with an
// accepting role, then the sole button. With Ok and Cancel and Cancel as default, Ok is pressed;
// with Yes and No and No as default, it is No.
void TestBoxAnswerer::pressesWhatAUserWouldWithoutAnAnswer_data()
{
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
    QTest::addColumn<QMessageBox::StandardButton>("pressed");

    QTest::newRow("Ok before the default") << (QMessageBox::Ok | QMessageBox::Cancel)
                                           << QMessageBox::Cancel << QMessageBox::Ok;
    QTest::newRow("the default without Ok") << (QMessageBox::Yes | QMessageBox::No)
                                            << QMessageBox::No << QMessageBox::No;
    QTest::newRow("the accepting button without a default") << (QMessageBox::Yes | QMessageBox::No)
                                                            << QMessageBox::NoButton << QMessageBox::Yes;
    // A single button has to be converted by hand to the flag type of the column; the other rows
    // get that type from the | operator.
    QTest::newRow("the only button") << QMessageBox::StandardButtons(QMessageBox::Close)
                                     << QMessageBox::NoButton << QMessageBox::Close;
}

void TestBoxAnswerer::pressesWhatAUserWouldWithoutAnAnswer()
{
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(QMessageBox::StandardButton, defaultButton);
    QFETCH(QMessageBox::StandardButton, pressed);

    BoxAnswerer boxes;
    QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("?"), buttons);
    // For NoButton there is no matching button, so the box gets no explicit default.
    box.setDefaultButton(defaultButton);
    QCOMPARE(box.exec(), int(pressed));
    QCOMPARE(boxes.seen().size(), 1);
}

void TestBoxAnswerer::aBoxWithoutAPressableButtonIsRejected()
{
    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Ok);   // hidden: a user cannot press it
    QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("wait"), QMessageBox::Ok);
    box.button(QMessageBox::Ok)->hide();
    // The spy has to be in place before exec(), as the signal is sent while the box closes.
    QSignalSpy rejected(&box, &QDialog::rejected);
    // Returns because the answerer rejects the box; with its one button hidden, nothing else here
    // would end the loop.
    box.exec();
    QCOMPARE(rejected.size(), 1);
    QVERIFY(!box.clickedButton());
    QVERIFY(boxes.seen().first().buttons.isEmpty());
}

// A box that cannot take the answer (an error box with Ok only, before the
// question) gets what a user would press; the answer waits for the question.
void TestBoxAnswerer::anAnswerWaitsForABoxWithItsButton()
{
    BoxAnswerer boxes;
    // Neither answer fits the error box, which has just Ok, so Ok is pressed and both stay queued.
    // The question then takes No, and the last box takes the answer by text, which leaves none.
    boxes.answer(QMessageBox::No);
    boxes.answer(QStringLiteral("取  消"));
    QMessageBox error(QMessageBox::Warning, QString(), QStringLiteral("Operation was cancelled"), QMessageBox::Ok);
    QCOMPARE(error.exec(), int(QMessageBox::Ok));
    QCOMPARE(boxes.pendingAnswers(), 2);
    QMessageBox question(QMessageBox::Question, QString(), QStringLiteral("save before quit?"),
                         QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.exec(), int(QMessageBox::No));
    QMessageBox cancel(QMessageBox::Question, QString(), QStringLiteral("?"), QMessageBox::Ok | QMessageBox::Cancel);
    cancel.button(QMessageBox::Cancel)->setText(QStringLiteral("取  消"));
    QCOMPARE(cancel.exec(), int(QMessageBox::Cancel));
    QCOMPARE(boxes.pendingAnswers(), 0);
}

void TestBoxAnswerer::answersBoxesOpenedFromAnAnswerInOrder()
{
    BoxAnswerer boxes;
    // Yes is meant for the outer box and Ok for the inner one; both are queued before either box
    // opens.
    boxes.answer({QMessageBox::Yes, QMessageBox::Ok});
    QMessageBox outer(QMessageBox::Question, QString(), QStringLiteral("outer"),
                      QMessageBox::Yes | QMessageBox::No);
    // Stays -1 if the inner box never runs, which no button result could be mistaken for.
    int inner = -1;
    // The first answer opens a second box from inside the first box's loop.
    connect(&outer, &QMessageBox::buttonClicked, this, [&inner] {
        QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("inner"), QMessageBox::Ok);
        // Blocks inside the outer box's click handler, so the answerer has to serve this box while
        // its press on the outer one is still in progress.
        inner = box.exec();
    });
    QCOMPARE(outer.exec(), int(QMessageBox::Yes));
    QCOMPARE(inner, int(QMessageBox::Ok));
    // Recorded in the order of opening, although the inner box closes first.
    QCOMPARE(boxes.texts(), (QStringList{"outer", "inner"}));
}

void TestBoxAnswerer::theNewestOfTwoAnswerersAnswers()
{
    BoxAnswerer fixture;
    fixture.answer(QMessageBox::No);
    {
        // Takes over the answering while it lives. The Yes queued here is used for the first box,
        // and the No of the older answerer stays in its queue.
        BoxAnswerer own;
        own.answer(QMessageBox::Yes);
        QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("one"),
                        QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.exec(), int(QMessageBox::Yes));
        QCOMPARE(own.texts(), QStringList{"one"});
    }
    QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("two"),
                    QMessageBox::Yes | QMessageBox::No);
    // With the newer answerer destroyed, the older one answers again, using the No it has held
    // since the start.
    QCOMPARE(box.exec(), int(QMessageBox::No));
    // The older answerer recorded both boxes, also the one it did not answer.
    QCOMPARE(fixture.texts(), (QStringList{"one", "two"}));
}

void TestBoxAnswerer::actsOnADialogOfTheGivenType()
{
    BoxAnswerer boxes;
    // A message box in between takes the plain answer, the dialog the action.
    boxes.onDialog<NameDialog>([](NameDialog *dialog) {
        dialog->edit->setText(QStringLiteral("typed"));
        dialog->accept();
    });
    // Queued behind the dialog's action but used first: the action takes a NameDialog, so the
    // message box passes it over and gets Cancel.
    boxes.answer(QMessageBox::Cancel);
    QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("first"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.exec(), int(QMessageBox::Cancel));

    NameDialog dialog;
    // The action types the text and accepts, which ends exec(). It is used up by that, so the
    // second exec() on the same dialog ends in Rejected.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.edit->text(), QStringLiteral("typed"));
    // Without an action a plain dialog is closed as by its close button.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(boxes.pendingAnswers(), 0);

    // The message box and the two runs of the dialog; index 1 is the first of these runs.
    QCOMPARE(boxes.seen().size(), 3);
    // The class name comes from the meta-object, so NameDialog needs its Q_OBJECT macro; without
    // it the name would be that of QDialog.
    QCOMPARE(boxes.seen().at(1).className, QStringLiteral("NameDialog"));
    QCOMPARE(boxes.seen().at(1).title, QStringLiteral("dialog"));
    QCOMPARE(boxes.seen().at(1).buttons, QStringList{QStringLiteral("保存")});
}

void TestBoxAnswerer::leavesAModelessDialogAlone()
{
    BoxAnswerer boxes;
    QDialog settings;
    settings.show();
    // show() returns at once, so the events are processed here to give the answerer a chance to
    // act before the checks.
    QCoreApplication::processEvents();
    QVERIFY(settings.isVisible());
    QVERIFY(boxes.seen().isEmpty());
}

void TestBoxAnswerer::closeModalsEndsABoxLeftOpen()
{
    BoxAnswerer boxes;
    // The empty action counts as the answer, so no button is pressed and the box stays open.
    boxes.onDialog<QMessageBox>([](QMessageBox *) {});   // left open, as by a failed test
    QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("left"), QMessageBox::Ok);
    // Queued in two steps: the outer call runs once the box's own loop has started, and only then
    // posts CloseModals. The close thus comes from inside the running loop and ends exec(), which
    // would otherwise block for good.
    QMetaObject::invokeMethod(
        &box, [] { QMetaObject::invokeMethod(qApp, &BoxAnswerer::CloseModals, Qt::QueuedConnection); },
        Qt::QueuedConnection);
    box.exec();
    QVERIFY(!box.isVisible());
    // Checks for modal windows of any kind, not just this box.
    QVERIFY(!QApplication::activeModalWidget());
}

// Creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestBoxAnswerer)
#include "TestBoxAnswerer.moc"
