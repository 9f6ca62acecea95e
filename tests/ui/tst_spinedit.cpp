// The integer spin field as the card count uses it (1..65000, step 1): which characters typing
// takes, stepping by keys and buttons, clamping on leaving, and how its text reads as a number.
#include "Application.h"
#include "SpinEdit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

using ondrel::ui::TRxSpinEdit;

// Puts an integer field through key clicks, mouse clicks and focus changes in a small window and
// compares its text, its number and its Refused signals with tables of expected results. QtTest
// finds the private slots by name, pairs a slot ending in _data with the test of the same name,
// and runs init and cleanup around each table row, so no text carries over from one row to the
// next. A test sets a starting text, acts on the field and reads the result back with text or
// Value. Tests that need focus or real button positions call activate first.
class TestSpinEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Both controls are children of window, which deletes them; between cleanup and the next init
    // these pointers refer to nothing that exists.
    TRxSpinEdit* field = nullptr;
    QPushButton* other = nullptr;

    // Goes around the filter that typed characters meet, so a row can start from a text such as
    // "99999999999x" that typing would not produce.
    void setText(const QString& text) { field->SetText(text); }
    QString text() const { return field->Text(); }

    // Characters as the keyboard delivers them; those beyond ASCII come without a key code.
    void type(const QString& typed)
    {
        for (const QChar c : typed) {
            // This keyClick takes a plain char and works out the key code itself, which suits
            // ASCII only. A character such as U+0663 gets hand-made events that carry it as their
            // text.
            if (c.unicode() < 0x80) {
                QTest::keyClick(field, c.toLatin1());
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        }
    }

    void activate()
    {
        // A widget reports hasFocus only while its window is the active one, so the focus tests
        // cannot begin before this wait is over.
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

private slots:
    void init()
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        field = new TRxSpinEdit(window.get());
        // The bounds go in before the value because SetValue clamps to them: with 1..65000 set, a
        // value of 0 would become 1.
        field->SetMinValue(1);
        field->SetMaxValue(65000);
        field->SetIncrement(1);
        field->SetValue(1);
        // Gives Tab somewhere to go. It is created after the field and so follows it in the tab
        // order.
        other = new QPushButton(QStringLiteral("other"), window.get());
        layout->addWidget(field);
        layout->addWidget(other);
    }

    void cleanup() { window.reset(); }

    void typing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // Counts Refused signals, one for each character turned away: "xyz" gives 3.
        QTest::addColumn<int>("beeps");
        QTest::newRow("digits") << "12"
                                << "12" << 0;
        // The typing filter judges single characters, not the shape of the number, so signs pass
        // at any place even where the whole text reads as no number.
        QTest::newRow("signs anywhere") << "+-5-"
                                        << "+-5-" << 0;
        QTest::newRow("letter between digits") << "1a2"
                                               << "12" << 1;
        QTest::newRow("decimal point") << "1.5"
                                       << "15" << 1;
        QTest::newRow("comma") << "1,5"
                               << "15" << 1;
        QTest::newRow("blank") << " 7"
                               << "7" << 1;
        // The dollar sign is refused when typed, although a text set with it is read as
        // hexadecimal (see reading_data).
        QTest::newRow("hex prefix") << "$10"
                                    << "10" << 1;
        QTest::newRow("exponent") << "1e3"
                                  << "13" << 1;
        // Unicode counts this character as a digit, and QChar::isDigit would accept it; the field
        // takes only 0 to 9.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("\u0663") << "" << 1;
        QTest::newRow("only refused") << "xyz"
                                      << "" << 3;
    }

    void typing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(int, beeps);
        // init left "1" in the field, which would mix with the typed characters. The spy is made
        // after this, so it counts only what typing causes.
        setText(QString());
        QSignalSpy refused(field, &TRxSpinEdit::Refused);
        type(typed);
        QCOMPARE(text(), expected);
        QCOMPARE(refused.count(), beeps);
    }

    void editingKeysPass()
    {
        setText(QStringLiteral("123"));
        // The cursor must stand at the end for the keys to work out: Backspace turns "123" into
        // "12", Home goes to the front, and Delete leaves "2".
        field->findChild<QLineEdit*>()->setCursorPosition(3);
        QSignalSpy refused(field, &TRxSpinEdit::Refused);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_Delete);
        QCOMPARE(text(), QStringLiteral("2"));
        QCOMPARE(refused.count(), 0);
    }

    void stepping_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("up") << "5" << int(Qt::Key_Up) << "6";
        QTest::newRow("down") << "5" << int(Qt::Key_Down) << "4";
        QTest::newRow("down at minimum") << "1" << int(Qt::Key_Down) << "1";
        QTest::newRow("up at maximum") << "65000" << int(Qt::Key_Up) << "65000";
        QTest::newRow("up from zero") << "0" << int(Qt::Key_Up) << "1";
        // The step is taken first and the result clamped: -7 + 1 = -6, which is below 1 and
        // becomes 1. In the same way 70000 - 1 = 69999 becomes 65000.
        QTest::newRow("up from below") << "-7" << int(Qt::Key_Up) << "1";
        QTest::newRow("down from above") << "70000" << int(Qt::Key_Down) << "65000";
        // A text that is no number counts as 1, so up gives 2, while down gives 0 and is clamped
        // back to 1.
        QTest::newRow("up from no number") << "abc" << int(Qt::Key_Up) << "2";
        QTest::newRow("up from empty") << "" << int(Qt::Key_Up) << "2";
        QTest::newRow("down from no number") << "+" << int(Qt::Key_Down) << "1";
        // Adding 1 to this value does not fit a 32-bit int. A sum that wrapped round to a negative
        // number would be clamped to 1 instead of 65000; the row after this one checks the same at
        // the lower end.
        QTest::newRow("up from 32-bit maximum") << "2147483647" << int(Qt::Key_Up) << "65000";
        QTest::newRow("down from 32-bit minimum") << "-2147483648" << int(Qt::Key_Down) << "1";
        // The text reads as decimal 9, and the step writes the plain number, so the sign and the
        // leading zero are gone.
        QTest::newRow("up from signed text") << "+09" << int(Qt::Key_Up) << "10";
    }

    void stepping()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, expected);
        setText(start);
        QTest::keyClick(field, Qt::Key(key));
        QCOMPARE(text(), expected);
    }

    void buttonsStep()
    {
        activate();
        setText(QStringLiteral("5"));
        // The style is asked where it puts the two buttons instead of using fixed pixels, so the
        // clicks land under whichever style is in use. The option has to describe the field as it
        // is drawn, with its frame and both buttons.
        QStyleOptionSpinBox option;
        option.initFrom(field);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.frame = true;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QRect up = field->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, field);
        const QRect down = field->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, field);
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, up.center());
        QCOMPARE(text(), QStringLiteral("6"));
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, down.center());
        // Two clicks down from 6 give 4, which shows that a click steps exactly once.
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, down.center());
        QCOMPARE(text(), QStringLiteral("4"));
        setText(QStringLiteral("1"));
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, down.center());
        QCOMPARE(text(), QStringLiteral("1"));
    }

    void leaving_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << "0"
                              << "1";
        QTest::newRow("negative") << "-5"
                                  << "1";
        QTest::newRow("32-bit minimum") << "-2147483648"
                                        << "1";
        QTest::newRow("above maximum") << "65001"
                                       << "65000";
        QTest::newRow("32-bit maximum") << "2147483647"
                                        << "65000";
        // Whole numbers too long for 32 bits are still above or below the bounds.
        QTest::newRow("just above 32 bits") << "2147483648"
                                            << "65000";
        QTest::newRow("just below 32 bits") << "-2147483649"
                                            << "1";
        QTest::newRow("eleven digits") << "99999999999"
                                       << "65000";
        QTest::newRow("eleven digits, signed") << "+99999999999"
                                               << "65000";
        QTest::newRow("eleven digits, negative") << "-99999999999"
                                                 << "1";
        // Leading blanks are skipped before the sign and digits are looked at; a blank further in
        // makes the text no number.
        QTest::newRow("leading blanks, eleven digits") << "  99999999999"
                                                       << "65000";
        // Thirty digits do not fit 64 bits either, so a wider integer type alone would not decide
        // this row.
        QTest::newRow("beyond 64 bits") << "123456789012345678901234567890"
                                        << "65000";
        QTest::newRow("beyond 64 bits, negative") << "-123456789012345678901234567890"
                                                  << "1";
        // $1FFFFFFFF is 8589934591, one bit more than 32, and counts as a large positive number.
        QTest::newRow("hex beyond 32 bits") << "$1FFFFFFFF"
                                            << "65000";
        // Eight hex digits fill the 32 bits exactly and are taken as a signed value, here -1,
        // which is below the minimum.
        QTest::newRow("hex of 32 bits reads negative") << "$FFFFFFFF"
                                                       << "1";
        // Long texts that are no whole number stay as they are.
        QTest::newRow("long, letter at the end") << "99999999999x"
                                                 << "99999999999x";
        QTest::newRow("long, double sign") << "--99999999999"
                                           << "--99999999999";
        QTest::newRow("long, sign after digits") << "99999999999-"
                                                 << "99999999999-";
        QTest::newRow("long, blank inside") << "99999 999999"
                                            << "99999 999999";
        // Value would read 1 here, but leaving does not write that number into an empty field.
        QTest::newRow("empty stays") << ""
                                     << "";
        QTest::newRow("signs only stay") << "+-"
                                         << "+-";
        // A number within the bounds keeps its text as it was entered; it is not rewritten as
        // "12".
        QTest::newRow("in range with sign stays") << "+12"
                                                  << "+12";
        QTest::newRow("leading zeros stay") << "007"
                                            << "007";
        QTest::newRow("maximum stays") << "65000"
                                       << "65000";
        // $FFFF is 65535, just over the maximum, and is replaced by the decimal text of the bound.
        QTest::newRow("pasted hex above maximum") << "$FFFF"
                                                  << "65000";
    }

    void leaving()
    {
        QFETCH(QString, start);
        QFETCH(QString, expected);
        activate();
        field->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(field->hasFocus());
        // Set only once the field has the focus, so the Tab below is the first leave that this
        // text meets.
        setText(start);
        // The window receives the key and moves the focus on from the field to the other button.
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(text(), expected);
    }

    // Losing the focus without leaving for another control: the text is left for the reader.
    void noClampWithoutLeaving()
    {
        activate();
        field->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(field->hasFocus());
        setText(QStringLiteral("0"));
        // This is the event a field gets when its whole window loses activation. It is sent by
        // hand, so the focus itself stays where it is.
        QFocusEvent deactivated(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(field, &deactivated);
        QCOMPARE(text(), QStringLiteral("0"));

        // Disabling the focused field hands the focus on; the text must still read unclamped.
        field->setEnabled(false);
        QVERIFY(!field->hasFocus());
        QCOMPARE(text(), QStringLiteral("0"));
        // Value reports the 0 in the text although it lies below the minimum; reading does not
        // clamp.
        QCOMPARE(field->Value(), 0);
    }

    void reading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("letters") << "abc" << 1;
        QTest::newRow("sign only") << "-" << 1;
        QTest::newRow("double sign") << "--1" << 1;
        QTest::newRow("sign after digits") << "5-" << 1;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("plus") << "+12" << 12;
        QTest::newRow("above maximum, unclamped") << "70000" << 70000;
        QTest::newRow("32-bit maximum") << "2147483647" << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int, and the minus sign
        // would be applied to a wider type.
        QTest::newRow("32-bit minimum") << "-2147483648" << int(-2147483647 - 1);
        // Leaving turns this same text into 65000, while Value falls back to 1, so clamping on
        // leaving cannot rest on Value alone.
        QTest::newRow("beyond 32 bits") << "2147483648" << 1;
        QTest::newRow("hex") << "$10" << 16;
        QTest::newRow("leading blanks") << "  42" << 42;
        // Blanks are accepted in front of the number but not behind it.
        QTest::newRow("trailing blank") << "42 " << 1;
    }

    void reading()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        setText(text);
        QCOMPARE(field->Value(), value);
    }

    void setValueClamps()
    {
        // SetValue clamps, unlike SetText, which takes a number outside the bounds as it stands.
        field->SetValue(0);
        QCOMPARE(text(), QStringLiteral("1"));
        field->SetValue(100000);
        QCOMPARE(text(), QStringLiteral("65000"));
        field->SetValue(250);
        QCOMPARE(text(), QStringLiteral("250"));
    }
};

int main(int argc, char** argv)
{
    // QTEST_MAIN would make a plain QApplication; here TApplication has to exist and be
    // initialized before the first widget is made.
    ondrel::ui::TApplication app(argc, argv);
    app.Initialize();
    TestSpinEdit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_spinedit.moc"
