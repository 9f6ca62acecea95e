// The main window: its state after start, the two exit checks, Test Validity, Start and Stop
// Random, closing during a search, and the menus, with message boxes, the shell and the help viewer
// answered by hooks so that nothing blocks.
#include "Application.h"
#include "Dialogs.h"
#include "Shell.h"
#include "checker/Clock.h"
#include "checker/QxOndrel.h"
#include "uAbout.h"
#include "uCardListGen.h"
#include "uUtama.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

using namespace ondrel::ui;

namespace {

// Local time is fixed at 15 June 2026; the generator's seed millisecond advances by `step` per read
// (0 keeps drawing the same candidate).
class TestClock final : public ondrel::Clock
{
public:
    mutable std::uint32_t utc = 1000;
    std::uint32_t step = 1;

    ondrel::LocalDateTime LocalNow() const override { return { 2026, 6, 15, 12, 0, 0, 0 }; }
    std::uint32_t UtcMillisecondsOfDay() const override
    {
        const std::uint32_t now = utc;
        utc = (utc + step) % 86400000u;
        return now;
    }
};

// What one box showed, with the window's state at that moment.
struct Shown
{
    ShownMessage message;
    bool searching = false; // StopBtn enabled, the six others disabled
    bool idle = false; // the reverse
    bool stopRequested = false;
};

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestClock> clock;
    std::unique_ptr<ondrel::ScopedClock> clockGuard;
    std::unique_ptr<TMainForm> form;
    std::vector<Shown> shown;
    std::function<void(const ShownMessage&)> onMessage; // a test's extra reaction to a box
    QStringList shellTargets;
    QList<QList<int>> helpCalls;
    QString helpFileAsked;

    bool isIdle() const
    {
        return !form->StopBtn->isEnabled() && form->TestBtn->isEnabled() && form->RandomBtn->isEnabled()
            && form->cbCardName->isEnabled() && form->cbDigit->isEnabled() && form->eCardExpire->isEnabled()
            && form->btnCardList->isEnabled();
    }
    bool isSearching() const
    {
        return form->StopBtn->isEnabled() && !form->TestBtn->isEnabled() && !form->RandomBtn->isEnabled()
            && !form->cbCardName->isEnabled() && !form->cbDigit->isEnabled() && !form->eCardExpire->isEnabled()
            && !form->btnCardList->isEnabled();
    }

    QStringList texts() const
    {
        QStringList result;
        for (const Shown& s : shown)
            result << s.message.text;
        return result;
    }

    // Leaves an edit the way a user does: it has the focus, then Tab moves it on.
    void leave(QLineEdit* edit)
    {
        edit->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_Tab);
    }

    void setExpiry(const QString& text) { form->eCardExpire->setText(text); }

private slots:
    void init()
    {
        clock = std::make_unique<TestClock>();
        clockGuard = std::make_unique<ondrel::ScopedClock>(*clock);
        shown.clear();
        shellTargets.clear();
        helpCalls.clear();
        onMessage = nullptr;
        SetMessageHook([this](const ShownMessage& message) {
            shown.push_back({ message, isSearching(), isIdle(), form->IsStopRequested() });
            if (onMessage)
                onMessage(message);
        });
        SetShellHook([this](const QString& target) { shellTargets << target; });
        TApplication::SetHelpHook([this](const QString& file, int command, int data) {
            helpFileAsked = file;
            helpCalls.append({ command, data });
        });
        form = std::make_unique<TMainForm>();
        MainForm = form.get();
        form->CardVer.SetCard(ondrel::ccDiscover); // showing the window must put it back
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    void cleanup()
    {
        MainForm = nullptr;
        form.reset();
        SetMessageHook(nullptr);
        SetShellHook(nullptr);
        TApplication::SetHelpHook(nullptr);
        clockGuard.reset();
        clock.reset();
    }

    void stateAfterStart()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Ondrel"));
        QVERIFY(!form->windowIcon().pixmap(32).isNull());
        QCOMPARE(form->cbCardName->currentText(), QStringLiteral("American Express, Optima"));
        QCOMPARE(form->CardVer.Card(), ondrel::ccAmex);
        QCOMPARE(form->eCardNumber->text(), QStringLiteral("0"));
        QCOMPARE(form->eCardExpire->text(), QStringLiteral("06/2026"));
        QCOMPARE(form->cbDigit->currentText(), QStringLiteral("16"));
        QCOMPARE(form->lblProcess->text(), QStringLiteral("0 cards"));
        QVERIFY(isIdle());
        QVERIFY(!form->IsStopRequested());
        QVERIFY(shown.empty());

        QCOMPARE(form->eCardExpire->maxLength(), 7);
        QCOMPARE(form->eCardNumber->maxLength(), 16);
        QCOMPARE(form->eCardExpire->toolTip(), QStringLiteral("use mm/yyyy format"));
        QVERIFY(!form->cbCardName->isEditable());
        QVERIFY(!form->cbDigit->isEditable());
        QCOMPARE(form->cbCardName->count(), 4);
        QCOMPARE(form->cbDigit->count(), 4);
        QCOMPARE(form->gbTestCard->title(), QStringLiteral(" Test card "));
        QCOMPARE(form->gbCardGenerator->title(), QStringLiteral(" Random card generator "));
        QVERIFY(!form->sbMain->isSizeGripEnabled());

        // Fixed size, minimize box but no maximize box.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form->centralWidget()->size(), QSize(290, 246 - 19));
    }

    void tabOrderAndAccelerators()
    {
        const QList<QWidget*> chain = { form->cbCardName, form->eCardExpire, form->eCardNumber, form->TestBtn,
            form->cbDigit, form->RandomBtn, form->btnCardList }; // StopBtn is disabled while idle
        form->cbCardName->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(form->cbCardName->hasFocus());
        for (int i = 1; i < chain.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), chain[i]);
        }

        const struct
        {
            Qt::Key key;
            QWidget* target;
        } accelerators[] = {
            { Qt::Key_E, form->eCardExpire },
            { Qt::Key_N, form->eCardNumber },
            { Qt::Key_C, form->cbCardName },
            { Qt::Key_D, form->cbDigit },
        };
        for (const auto& accelerator : accelerators) {
            QTest::keyClick(form.get(), accelerator.key, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget(), accelerator.target);
        }
        QCOMPARE(form->Label4->buddy(), form->eCardExpire);
        QCOMPARE(form->Label2->buddy(), form->eCardNumber);
        QCOMPARE(form->Label1->buddy(), form->cbCardName);
        QCOMPARE(form->Label7->buddy(), form->cbDigit);
    }

    void expiryExitCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("emptied");

        const QString format = QStringLiteral("Error : Must be in mm/yyyy format !!");
        const QString month = QStringLiteral("Error : Month must between 1..12 !!");
        QTest::newRow("good") << "12/2030" << QString() << false;
        QTest::newRow("leading blank, one-digit month") << " 5/2030" << QString() << false;
        QTest::newRow("year not examined here") << "12/20x0" << QString() << false;
        QTest::newRow("empty") << "" << format << true;
        QTest::newRow("blanks") << "   " << format << true;
        QTest::newRow("dash") << "12-2030" << format << true;
        QTest::newRow("month alone") << "12" << format << true;
        QTest::newRow("month 13") << "13/2030" << month << true;
        QTest::newRow("month 00") << "00/2030" << month << true;
        QTest::newRow("month -1") << "-1/2030" << month << true;
    }

    void expiryExitCheck()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(bool, emptied);

        // Blanks in the number edit would turn into "0" if that edit were wrongly taken as left.
        form->eCardNumber->setText(QStringLiteral("  "));
        setExpiry(typed);
        leave(form->eCardExpire);
        if (message.isEmpty()) {
            QVERIFY(shown.empty());
            QCOMPARE(form->eCardExpire->text(), typed);
            QCOMPARE(QApplication::focusWidget(), form->eCardNumber);
            return;
        }
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].message.kind, ShownMessage::MessageDlgBox);
        QCOMPARE(shown[0].message.type, mtError);
        QCOMPARE(shown[0].message.caption, QStringLiteral("Error"));
        QCOMPARE(shown[0].message.text, message);
        QCOMPARE(form->eCardExpire->text().isEmpty(), emptied);
        QCOMPARE(QApplication::focusWidget(), form->eCardExpire);
        // The number edit, which the focus only passed through, was not left.
        QCOMPARE(form->eCardNumber->text(), QStringLiteral("  "));
    }

    void expiryConversionErrorReachesDefaultBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::newRow("letters") << "ab/2030"
                                 << "'ab' is not a valid integer value.";
        QTest::newRow("digit and slash") << "1/2030"
                                         << "'1/' is not a valid integer value.";
    }

    void expiryConversionErrorReachesDefaultBox()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        setExpiry(typed);
        leave(form->eCardExpire);
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].message.kind, ShownMessage::ErrorBox);
        QCOMPARE(shown[0].message.caption, QStringLiteral("Ondrel"));
        QCOMPARE(shown[0].message.text, error);
        QCOMPARE(form->eCardExpire->text(), typed);
        QCOMPARE(QApplication::focusWidget(), form->eCardNumber);
    }

    void numberExitCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("blanks become 0") << "    "
                                         << "0";
        QTest::newRow("empty becomes 0") << ""
                                         << "0";
        QTest::newRow("blanks around a number stay") << " 4111 "
                                                     << " 4111 ";
    }

    void numberExitCheck()
    {
        QFETCH(QString, typed);
        QFETCH(QString, after);
        form->eCardNumber->setText(typed);
        leave(form->eCardNumber);
        QCOMPARE(form->eCardNumber->text(), after);
        QVERIFY(shown.empty());
    }

    // Leaves the focused edit with Tab while the real boxes are shown; each box is closed by its
    // key and then, as a window manager does once a box has gone, the window is made active again.
    // Returns the texts of the boxes shown.
    QStringList leaveWithRealBoxes(QLineEdit* edit)
    {
        SetMessageHook(nullptr);
        QStringList boxTexts;
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxTexts << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        closer.start();
        QTest::keyClick(edit, Qt::Key_Tab);
        closer.stop();
        form->activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(form.get())); }();
        SetMessageHook([this](const ShownMessage& message) { shown.push_back({ message }); });
        return boxTexts;
    }

    // The box of a failed check takes the window's activation, and the window gets it back only
    // after the check has put the focus into the edit again: the edit counts as entered all the
    // same, so the next leave is checked, and the one after, however many errors come in a row.
    void leavingAgainAfterTheBoxIsChecked()
    {
        const QString month = QStringLiteral("Error : Month must between 1..12 !!");
        const QString format = QStringLiteral("Error : Must be in mm/yyyy format !!");
        form->eCardNumber->setText(QStringLiteral("  "));
        setExpiry(QStringLiteral("13/2030"));
        form->eCardExpire->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(form->eCardExpire->hasFocus());

        const struct
        {
            const char* typed;
            QString box;
        } leaves[] = { { "13/2030", month }, { "14/2030", month }, { "", format }, { "12-2030", format } };
        for (const auto& leave : leaves) {
            form->eCardExpire->setText(QLatin1String(leave.typed));
            QCOMPARE(leaveWithRealBoxes(form->eCardExpire), QStringList { leave.box });
            QVERIFY(form->eCardExpire->text().isEmpty());
            QCOMPARE(QApplication::focusWidget(), form->eCardExpire);
        }
        // The number edit, which the focus only passed through each time, was never left.
        QCOMPARE(form->eCardNumber->text(), QStringLiteral("  "));

        // A good month after an error passes, and the focus moves on.
        QTest::keyClicks(form->eCardExpire, QStringLiteral("12/2030"));
        QTest::keyClick(form->eCardExpire, Qt::Key_Tab);
        QVERIFY(shown.empty());
        QCOMPARE(QApplication::focusWidget(), form->eCardNumber);
        QCOMPARE(form->eCardExpire->text(), QStringLiteral("12/2030"));
    }

    // The default error box of a conversion error leaves the focus where Tab took it, in the
    // number edit, which the window's reactivation hands back: that edit is entered, and leaving it
    // runs its own check.
    void numberEditEnteredByReactivationIsChecked()
    {
        form->eCardNumber->setText(QStringLiteral("  "));
        setExpiry(QStringLiteral("ab/2030"));
        form->eCardExpire->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(form->eCardExpire->hasFocus());
        QCOMPARE(leaveWithRealBoxes(form->eCardExpire),
            QStringList { QStringLiteral("'ab' is not a valid integer value.") });
        QCOMPARE(QApplication::focusWidget(), form->eCardNumber);
        QTest::keyClick(form->eCardNumber, Qt::Key_Tab);
        QCOMPARE(form->eCardNumber->text(), QStringLiteral("0"));
        QCOMPARE(QApplication::focusWidget(), form->TestBtn);
        QVERIFY(shown.empty());
    }

    // A popup or another window taking the focus is not leaving the edit.
    void focusToAnotherWindowIsNotLeaving()
    {
        setExpiry(QStringLiteral("13/2030"));
        form->eCardExpire->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(form->eCardExpire->hasFocus());
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(shown.empty());
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), form->eCardExpire);
        QVERIFY(shown.empty());
        // Still entered: leaving it now runs the check.
        QTest::keyClick(form->eCardExpire, Qt::Key_Tab);
        QCOMPARE(texts(), QStringList { QStringLiteral("Error : Month must between 1..12 !!") });
    }

    // Clicking Test Validity with the focus in the expiry edit first leaves the edit, then clicks.
    void leavingComesBeforeTheClick()
    {
        setExpiry(QStringLiteral("12-2030"));
        form->eCardExpire->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(form->eCardExpire->hasFocus());
        QTest::mouseClick(form->TestBtn, Qt::LeftButton);
        QVERIFY(shown.size() >= 1);
        QCOMPARE(shown[0].message.text, QStringLiteral("Error : Must be in mm/yyyy format !!"));
        QCOMPARE(shown.size(), 2u); // then the click, on the emptied expiry
        QCOMPARE(shown[1].message.kind, ShownMessage::ErrorBox);
    }

    void testValidity_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QString>("message");

        QTest::newRow("valid, shown as typed") << 1 << "4222-222-222222"
                                               << "12/2030"
                                               << "Card Number : 4222-222-222222 is valid !!";
        QTest::newRow("invalid") << 1 << "4111111111111112"
                                 << "12/2030"
                                 << "Card Number : 4111111111111112 is invalid !!";
        QTest::newRow("expired") << 1 << " 4222222222222"
                                 << "05/2026"
                                 << "Card Number :  4222222222222 is expired !!";
        QTest::newRow("wrong family") << 0 << "4111111111111111"
                                      << "12/2030"
                                      << "Card Number : 4111111111111111 is invalid !!";
        QTest::newRow("amex") << 0 << "378282246310005"
                              << "06/2026"
                              << "Card Number : 378282246310005 is valid !!";
        QTest::newRow("mastercard") << 2 << "5555555555554444"
                                    << "12/2030"
                                    << "Card Number : 5555555555554444 is valid !!";
        QTest::newRow("discover") << 3 << "6011111111111117"
                                  << "12/2030"
                                  << "Card Number : 6011111111111117 is valid !!";
    }

    void testValidity()
    {
        QFETCH(int, family);
        QFETCH(QString, number);
        QFETCH(QString, expiry);
        QFETCH(QString, message);

        // The family is taken from the window's list even when the checker was set elsewhere (the
        // card list window shares it).
        form->cbCardName->setCurrentIndex(family);
        form->CardVer.SetCard(family == 1 ? ondrel::ccAmex : ondrel::ccVisa);
        form->eCardNumber->setText(number);
        setExpiry(expiry);
        QTest::mouseClick(form->TestBtn, Qt::LeftButton);
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].message.kind, ShownMessage::MessageDlgBox);
        QCOMPARE(shown[0].message.type, mtInformation);
        QCOMPARE(shown[0].message.caption, QStringLiteral("Information"));
        QCOMPARE(shown[0].message.text, message);
    }

    void testValidityConversionError()
    {
        form->eCardNumber->setText(QStringLiteral("4111111111111111"));
        setExpiry(QStringLiteral("12/20x0"));
        QTest::mouseClick(form->TestBtn, Qt::LeftButton);
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].message.kind, ShownMessage::ErrorBox);
        QCOMPARE(shown[0].message.caption, QStringLiteral("Ondrel"));
        QCOMPARE(shown[0].message.text, QStringLiteral("'20x0' is not a valid integer value."));
        QCOMPARE(form->CardVer.CardNumber(), std::string("4111111111111111"));
        QCOMPARE(form->CardVer.ExpirationDate(), std::string("12/20x0"));
        QVERIFY(isIdle());
    }

    void startRandomFindsANumberOfTheChosenLength()
    {
        form->cbCardName->setCurrentIndex(1);
        form->CardVer.SetCard(ondrel::ccDiscover); // as the card list window might leave it
        form->cbDigit->setCurrentIndex(0);
        setExpiry(QStringLiteral("12/2030"));
        QSignalSpy candidates(form->eCardNumber, &QLineEdit::textChanged);

        QTest::mouseClick(form->RandomBtn, Qt::LeftButton);

        QCOMPARE(shown.size(), 1u);
        const QString text = shown[0].message.text;
        QVERIFY2(text.startsWith(QStringLiteral("Card Number : ")) && text.endsWith(QStringLiteral(" is VALID !!")),
            qPrintable(text));
        const QString number = text.mid(14, text.size() - 14 - 12);
        QCOMPARE(number.size(), 13);
        QCOMPARE(shown[0].message.type, mtInformation);
        QVERIFY(shown[0].searching); // the result is shown before the controls come back

        ondrel::TQxOndrel checker;
        checker.SetCard(ondrel::ccVisa);
        checker.SetCardNumber(number.toStdString());
        checker.SetExpirationDate("12/2030");
        QCOMPARE(checker.Valid(), ondrel::cvValid);

        // The window shows the last report: the number found and the count tested before it.
        QCOMPARE(form->eCardNumber->text(), number);
        QVERIFY(candidates.count() >= 1);
        QCOMPARE(candidates.last().at(0).toString(), number);
        QCOMPARE(form->lblProcess->text(), QStringLiteral("%1 cards").arg(candidates.count() - 1));
        for (const QList<QVariant>& candidate : candidates)
            QCOMPARE(candidate.at(0).toString().size(), 13);
        QVERIFY(isIdle());
        QVERIFY(!form->IsStopRequested());
    }

    void startRandomWithPassedMonthEndsExpired()
    {
        form->cbCardName->setCurrentIndex(2);
        form->cbDigit->setCurrentIndex(3);
        setExpiry(QStringLiteral("05/2026"));
        QTest::mouseClick(form->RandomBtn, Qt::LeftButton);
        QCOMPARE(shown.size(), 1u);
        const QString text = shown[0].message.text;
        QVERIFY2(text.endsWith(QStringLiteral(" is EXPIRED !!")), qPrintable(text));
        const QString number = text.mid(14, 16);
        QCOMPARE(form->eCardNumber->text(), number);
        QVERIFY(number.startsWith(QLatin1Char('5')));
        QVERIFY(isIdle());
    }

    void stopRandom()
    {
        clock->step = 0; // every candidate the same number, which an Amex check refuses
        form->cbCardName->setCurrentIndex(0);
        QSignalSpy candidates(form->eCardNumber, &QLineEdit::textChanged);
        bool wasSearching = false;
        // Runs inside the search's first message step, with the search under way.
        QTimer::singleShot(0, this, [&] {
            wasSearching = isSearching();
            QTest::mouseClick(form->StopBtn, Qt::LeftButton);
        });
        QTest::mouseClick(form->RandomBtn, Qt::LeftButton);

        QVERIFY(wasSearching);
        QVERIFY(shown.empty());
        QCOMPARE(candidates.count(), 1); // the candidate under test when Stop came is still tested
        QCOMPARE(form->lblProcess->text(), QStringLiteral("0 cards"));
        QCOMPARE(form->eCardNumber->text(), candidates.first().at(0).toString());
        QVERIFY(isIdle());
        QVERIFY(!form->IsStopRequested());
    }

    // The checker's conversion error ends the search after the first report; the controls are
    // back and the flag is clear by the time the default error box shows it.
    void startRandomConversionError()
    {
        setExpiry(QStringLiteral("12/20x0"));
        QSignalSpy candidates(form->eCardNumber, &QLineEdit::textChanged);
        QTest::mouseClick(form->RandomBtn, Qt::LeftButton);

        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].message.kind, ShownMessage::ErrorBox);
        QCOMPARE(shown[0].message.caption, QStringLiteral("Ondrel"));
        QCOMPARE(shown[0].message.text, QStringLiteral("'20x0' is not a valid integer value."));
        QVERIFY(shown[0].idle);
        QVERIFY(!shown[0].stopRequested);
        QCOMPARE(candidates.count(), 1);
        QCOMPARE(form->lblProcess->text(), QStringLiteral("0 cards"));
        QCOMPARE(form->CardVer.ExpirationDate(), std::string("12/20x0"));

        // The expiry can be corrected and the search run again.
        setExpiry(QStringLiteral("12/2030"));
        QTest::mouseClick(form->RandomBtn, Qt::LeftButton);
        QCOMPARE(shown.size(), 2u);
        QVERIFY(shown[1].message.text.endsWith(QStringLiteral(" is VALID !!")));
    }

    void closingDuringSearchStopsIt()
    {
        clock->step = 0;
        form->cbCardName->setCurrentIndex(0);
        bool flagSeen = false;
        QTimer::singleShot(0, this, [&] {
            form->Exit1->trigger();
            flagSeen = form->IsStopRequested();
        });
        QTest::mouseClick(form->RandomBtn, Qt::LeftButton);
        QVERIFY(flagSeen);
        QVERIFY(form->isHidden());
        QVERIFY(shown.empty());
        QVERIFY(isIdle());
    }

    void closeBoxSetsTheFlag()
    {
        QVERIFY(form->close());
        QVERIFY(form->isHidden());
        QVERIFY(form->IsStopRequested());
        // Showing the window again starts it afresh.
        form->show();
        QVERIFY(!form->IsStopRequested());
    }

    void helpMenuAndF1()
    {
        form->Content1->trigger();
        QTest::keyClick(form.get(), Qt::Key_F1);
        const QList<int> contents = { HELP_CONTENTS, 0 };
        QCOMPARE(helpCalls, (QList<QList<int>> { contents, contents }));

        form->ContactAuthor1->trigger();
        form->TessaryHomePage1->trigger();
        form->OndrelHomePage1->trigger();
        QCOMPARE(shellTargets,
            (QStringList { QStringLiteral("mailto:ondrel@tessary.example"),
                QStringLiteral("https://www.tessary.example/"),
                QStringLiteral("https://www.tessary.example/ondrel/") }));
    }

    void menuCaptions()
    {
        QCOMPARE(form->Program1->title(), QStringLiteral("&Program"));
        QCOMPARE(form->Exit1->text(), QStringLiteral("E&xit"));
        QCOMPARE(form->Help1->title(), QStringLiteral("&Help"));
        QStringList items;
        for (const QAction* action : form->Help1->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(items,
            (QStringList {
                "&Content", "-", "C&ontact Author", "&Tessary Home Page", "Ondrel &Home Page", "-", "&About" }));
    }

    // The about and card list windows are created for one showing, owned by the main window, and
    // gone once they have closed.
    void secondaryWindowsLiveWhileOpen()
    {
        QPointer<QDialog> seen;
        QWidget* owner = nullptr;
        QTimer::singleShot(0, this, [&] {
            seen = AboutForm;
            owner = AboutForm ? AboutForm->parentWidget() : nullptr;
            if (AboutForm)
                AboutForm->reject();
        });
        form->About1->trigger();
        QCOMPARE(owner, form.get());
        QVERIFY(seen.isNull());
        QVERIFY(AboutForm == nullptr);

        QTimer::singleShot(0, this, [&] {
            seen = CardListForm;
            owner = CardListForm ? CardListForm->parentWidget() : nullptr;
            if (CardListForm)
                CardListForm->reject();
        });
        QTest::mouseClick(form->btnCardList, Qt::LeftButton);
        QCOMPARE(owner, form.get());
        QVERIFY(seen.isNull());
        QVERIFY(CardListForm == nullptr);
    }

    // The real box: Test Validity waits for it, and it closes with its OK button.
    void realMessageBoxIsModalAndClosesWithOk()
    {
        SetMessageHook(nullptr);
        form->cbCardName->setCurrentIndex(1);
        form->eCardNumber->setText(QStringLiteral("4111111111111111"));
        setExpiry(QStringLiteral("12/2030"));
        QString caption;
        QString text;
        int buttons = 0;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            caption = box->windowTitle();
            text = box->text();
            buttons = int(box->buttons().size());
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(form->TestBtn, Qt::LeftButton);
        QCOMPARE(caption, QStringLiteral("Information"));
        QCOMPARE(text, QStringLiteral("Card Number : 4111111111111111 is valid !!"));
        QCOMPARE(buttons, 1);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void boxOnLeavingDropsThePress_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::newRow("button") << "TestBtn";
        QTest::newRow("list") << "cbCardName";
    }

    // Pressing another control to leave a wrong expiry: the real box takes the release, so the
    // press must not reach that control afterwards (no button held down, no list dropping open),
    // and no click follows.
    void boxOnLeavingDropsThePress()
    {
        QFETCH(QString, pressed);
        auto* target = form->findChild<QWidget*>(pressed);
        QVERIFY(target);
        SetMessageHook(nullptr);
        setExpiry(QStringLiteral("13/2030"));
        form->eCardExpire->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(form->eCardExpire->hasFocus());
        QString text;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            text = box->text();
            QTest::mouseRelease(box, Qt::LeftButton); // the user lets go over the box
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QTest::mousePress(target, Qt::LeftButton);
        QCOMPARE(text, QStringLiteral("Error : Month must between 1..12 !!"));
        QVERIFY(!form->TestBtn->isDown());
        QVERIFY(!form->cbCardName->view()->isVisible());
        QVERIFY(form->eCardExpire->text().isEmpty());
        // The window's own focus; without a window manager nothing reactivates the window here.
        QCOMPARE(form->focusWidget(), form->eCardExpire);

        SetMessageHook([this](const ShownMessage& message) { shown.push_back({ message }); });
        QTest::mouseRelease(target, Qt::LeftButton);
        QVERIFY(shown.empty());
        // The next press is the user's own again.
        QTest::mouseClick(form->TestBtn, Qt::LeftButton);
        QVERIFY(!shown.empty());
        QCOMPARE(shown.back().message.kind, ShownMessage::ErrorBox); // Test Validity on the emptied expiry
    }

    // Nothing is clipped: every caption and list item fits the pixels the layout gives it in the
    // window's font (a change of face or size that breaks this shows here first).
    void captionsFit()
    {
        const auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
        for (QLabel* label : { form->Label1, form->Label2, form->Label4, form->Label7, form->Label8 }) {
            const int needed = label->fontMetrics().horizontalAdvance(plain(label->text()));
            QVERIFY2(needed <= label->width(), qPrintable(label->objectName()));
            QVERIFY2(label->geometry().right() < label->parentWidget()->width() - 2, qPrintable(label->objectName()));
        }
        // "Processing:" must end before the count beside it starts.
        QVERIFY(form->Label8->geometry().right() < form->lblProcess->x());
        QVERIFY(form->lblProcess->fontMetrics().horizontalAdvance(QStringLiteral("999999 cards"))
            <= form->btnCardList->x() - form->lblProcess->x());
        for (QPushButton* button : { form->TestBtn, form->RandomBtn, form->StopBtn, form->btnCardList }) {
            const int needed = button->fontMetrics().horizontalAdvance(plain(button->text())) + 8;
            QVERIFY2(needed <= button->width(), qPrintable(button->objectName()));
        }
        for (QComboBox* list : { form->cbCardName, form->cbDigit }) {
            for (int i = 0; i < list->count(); ++i) {
                // Room for the frame and the drop-down arrow.
                const int needed = list->fontMetrics().horizontalAdvance(list->itemText(i)) + 28;
                QVERIFY2(needed <= list->width(), qPrintable(list->itemText(i)));
            }
        }
        for (QGroupBox* group : { form->gbTestCard, form->gbCardGenerator })
            QVERIFY(group->fontMetrics().horizontalAdvance(group->title()) + 12 <= group->width());
        const auto* panel = form->sbMain->findChild<QLabel*>(QStringLiteral("sbMainPanel0"));
        QVERIFY(panel->fontMetrics().horizontalAdvance(panel->text()) + panel->indent() <= form->sbMain->width());
    }

    void statusBarShowsTheCredit()
    {
        const auto* panel = form->sbMain->findChild<QLabel*>(QStringLiteral("sbMainPanel0"));
        QVERIFY(panel);
        QVERIFY(!panel->text().isEmpty());
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.Initialize();
    app.SetTitle(QStringLiteral("Ondrel"));
    TestMainForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainform.moc"
