// The card list generator window driving the main window's checker: what a run lists for each
// family and length, how it ends (all cards, Stop, an error from the checker), closing during a run,
// the context menu, Copy, and saving the card list file, including saves that fail.
#include "Application.h"
#include "Clipboard.h"
#include "Dialogs.h"
#include "SaveDialog.h"
#include "SpinEdit.h"
#include "checker/CardListFile.h"
#include "checker/QxOndrel.h"
#include "checker/RandomSearch.h"
#include "uCardListGen.h"
#include "uUtama.h"

#include "../engine/FakeClock.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using ondrel::ui::ShownMessage;

namespace {

const QString kFutureExpiry = QStringLiteral("12/2099");

// The first candidate a search draws when every reseed sees the same millisecond, and whether the
// checker takes it for Visa with a future expiry.
struct FixedCandidate
{
    std::uint32_t Millisecond = 0;
    ondrel::TSearchOutcome Outcome = ondrel::soStopped;
    std::string Number;
};

FixedCandidate CandidateAt(std::uint32_t millisecond)
{
    ondrel::test::FakeClock clock;
    clock.Utc = millisecond;
    clock.UtcStep = 0;
    const ondrel::ScopedClock use(clock);
    ondrel::TQxOndrel checker;
    checker.SetCard(ondrel::ccVisa);
    bool stop = false;
    ondrel::TSearchHooks hooks;
    hooks.ExpiryText = [] { return std::string("12/2099"); };
    hooks.StopRequested = &stop;
    hooks.Progress = [&stop](std::int32_t, const std::string&) { stop = true; };
    const ondrel::TSearchResult result = ondrel::SearchRandomCard(checker, 16, hooks);
    return FixedCandidate { millisecond, result.Outcome, checker.CardNumber() };
}

FixedCandidate FindCandidate(bool valid)
{
    for (std::uint32_t ms = 0; ms < 100000; ++ms) {
        FixedCandidate candidate = CandidateAt(ms);
        if ((candidate.Outcome == ondrel::soValid) == valid)
            return candidate;
    }
    return {};
}

bool PassesCheck(const std::string& number, ondrel::TCardType card)
{
    ondrel::TQxOndrel checker;
    checker.SetCard(card);
    checker.SetCardNumber(number);
    checker.SetExpirationDate("12/2099");
    return checker.Valid() == ondrel::cvValid;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Limits the size of any file this process writes; writes beyond it fail (EFBIG) instead of
// killing the process. The previous limit and signal disposition come back however the test ends.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return m_active; }

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_active = false;
};

class TmpfsMount
{
public:
    TmpfsMount(const QString& path, const char* options) : m_path(QFile::encodeName(path))
    {
        m_error = mount("tmpfs", m_path.constData(), "tmpfs", 0, options) == 0 ? 0 : errno;
    }
    ~TmpfsMount()
    {
        if (m_error == 0)
            umount(m_path.constData());
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    int Error() const { return m_error; }

private:
    QByteArray m_path;
    int m_error = 0;
};

} // namespace

class TestCardListForm : public QObject
{
    Q_OBJECT

    TMainForm* main = nullptr;
    TCardListForm* form = nullptr;
    std::vector<ShownMessage> messages;
    std::vector<ondrel::ui::SaveDialogRequest> saveRequests;
    std::vector<std::optional<QString>> saveAnswers;
    std::optional<QTemporaryDir> dir;
    ondrel::test::FakeClock clock;
    std::optional<ondrel::ScopedClock> useClock;

    int rows() const { return form->lvCardList->model()->rowCount(); }
    QString cell(int row, int column) const { return form->lvCardList->model()->index(row, column).data().toString(); }

    void chooseFamily(int index)
    {
        form->cbCardName->setCurrentIndex(index);
        emit form->cbCardName->activated(index);
    }

    // Generate pressed while the window is idle; returns when the run has ended.
    void generate(const QString& count)
    {
        form->eCardCount->SetText(count);
        QVERIFY(form->btnGenList->isEnabled());
        QTest::mouseClick(form->btnGenList, Qt::LeftButton);
    }

    void verifyIdle()
    {
        QVERIFY(form->btnGenList->isEnabled());
        QVERIFY(!form->btnStop->isEnabled());
        QVERIFY(form->cbCardName->isEnabled());
        QVERIFY(form->cbDigit->isEnabled());
        QVERIFY(form->eCardCount->isEnabled());
        QVERIFY(form->btnQuit->isEnabled());
        QVERIFY(!form->IsStopRequested());
        QVERIFY(!form->IsRunning());
    }

    void fixClockAt(std::uint32_t millisecond)
    {
        clock.Utc = millisecond;
        clock.UtcStep = 0;
    }

    void popup() { form->pmCardListPopup(); }

private slots:
    void init()
    {
        clock = ondrel::test::FakeClock {};
        useClock.emplace(clock);
        messages.clear();
        saveRequests.clear();
        saveAnswers.clear();
        dir.emplace();
        QVERIFY(dir->isValid());
        ondrel::ui::SetMessageHook([this](const ShownMessage& message) { messages.push_back(message); });
        ondrel::ui::SetSaveDialogHook([this](const ondrel::ui::SaveDialogRequest& request) {
            saveRequests.push_back(request);
            if (saveAnswers.empty())
                return std::optional<QString>();
            const std::optional<QString> answer = saveAnswers.front();
            saveAnswers.erase(saveAnswers.begin());
            return answer;
        });

        main = new TMainForm(nullptr);
        MainForm = main;
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        main->eCardExpire->setText(kFutureExpiry);

        form = new TCardListForm(main);
        CardListForm = form;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
        CardListForm = nullptr;
        delete main;
        main = nullptr;
        MainForm = nullptr;
        ondrel::ui::SetMessageHook({});
        ondrel::ui::SetSaveDialogHook({});
        useClock.reset();
        dir.reset();
    }

    void openedState()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Card List Generator"));
        QCOMPARE(form->size(), QSize(349, 302));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(form->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(form->cbCardName->currentText(), QStringLiteral("American Express, Optima"));
        QCOMPARE(form->cbDigit->currentText(), QStringLiteral("16"));
        QCOMPARE(form->eCardCount->Text(), QStringLiteral("1"));
        QCOMPARE(rows(), 0);
        QCOMPARE(form->PanelText(0), QStringLiteral("Processing: 0 cards"));
        QCOMPARE(form->PanelText(1), QStringLiteral("Process: "));
        verifyIdle();
        for (QPushButton* button : { form->btnGenList, form->btnStop, form->btnQuit })
            QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));

        TCardListView* list = form->lvCardList;
        QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("No"));
        QCOMPARE(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Card number"));
        QCOMPARE(list->header()->sectionSize(0), 70);
        QCOMPARE(list->header()->sectionSize(1), 250);
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!list->isSortingEnabled());
        QCOMPARE(list->toolTip(), QStringLiteral("Right click to display popup menu"));
        QCOMPARE(form->mnCopy->text(), QStringLiteral("Copy card number"));
        QCOMPARE(form->mnSave->text(), QStringLiteral("Save card list to file..."));
    }

    // Screen readers announce the list by its name.
    void listHasAnAccessibleName()
    {
        QCOMPARE(form->lvCardList->accessibleName(), QStringLiteral("Card list"));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->lvCardList);
        QVERIFY(list);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Card list"));
    }

    // The list's keys act on rows: Home and End go to the first and last row, Tab leaves the list.
    void listKeysMoveByRow()
    {
        for (int k = 1; k <= 30; ++k)
            form->AppendRow(k, "4111111111111111");
        QTRY_COMPARE(rows(), 30);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->lvCardList->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(form->lvCardList->hasFocus());
        QTest::mouseClick(form->lvCardList->viewport(), Qt::LeftButton, Qt::NoModifier,
            form->lvCardList->visualRect(form->lvCardList->model()->index(2, 1)).center());
        QCOMPARE(form->lvCardList->currentIndex().row(), 2);
        QTest::keyClick(form->lvCardList, Qt::Key_End);
        QCOMPARE(form->lvCardList->currentIndex().row(), 29);
        QCOMPARE(form->lvCardList->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(form->lvCardList->selectionModel()->selectedRows().front().row(), 29);
        QTest::keyClick(form->lvCardList, Qt::Key_Home);
        QCOMPARE(form->lvCardList->currentIndex().row(), 0);
        QTest::keyClick(form->lvCardList, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->cbCardName);
    }

    // A row appended after a pause as long as a run's shows at once; rows appended in quick
    // succession all show within a few hundredths of a second, and at once for the context menu.
    void appendedRowsShow()
    {
        const std::string number = "4111111111111111";
        form->AppendRow(1, number);
        QCOMPARE(rows(), 1);
        for (int k = 2; k <= 50; ++k) {
            form->AppendRow(k, number);
            QApplication::processEvents();
        }
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 50, 1000);
        QCOMPARE(cell(49, 0), QStringLiteral("50"));

        QTest::qWait(100);
        form->AppendRow(51, number);
        QCOMPARE(rows(), 51);

        for (int k = 52; k <= 60; ++k)
            form->AppendRow(k, number);
        popup();
        QCOMPARE(rows(), 60);
        QCOMPARE(cell(59, 1), QString::fromStdString(number));
        QVERIFY(form->mnSave->isEnabled());

        // Emptied by the next run, rows pending or not.
        form->AppendRow(61, number);
        generate(QStringLiteral("0"));
        QCOMPARE(rows(), 0);
        QTest::qWait(100);
        QCOMPARE(rows(), 0);
    }

    void layoutAndTabOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("lvCardList") << "lvCardList" << QRect(0, 0, 349, 169);
        QTest::newRow("Label1") << "Label1" << QRect(6, 178, 59, 13);
        QTest::newRow("cbCardName") << "cbCardName" << QRect(6, 196, 164, 21);
        QTest::newRow("Label7") << "Label7" << QRect(174, 178, 67, 13);
        QTest::newRow("cbDigit") << "cbDigit" << QRect(174, 196, 84, 21);
        QTest::newRow("Label2") << "Label2" << QRect(6, 224, 132, 13);
        QTest::newRow("eCardCount") << "eCardCount" << QRect(6, 241, 83, 21);
        QTest::newRow("btnGenList") << "btnGenList" << QRect(267, 188, 75, 25);
        QTest::newRow("btnStop") << "btnStop" << QRect(267, 216, 75, 25);
        QTest::newRow("btnQuit") << "btnQuit" << QRect(267, 244, 75, 25);
        QTest::newRow("sbCardList") << "sbCardList" << QRect(0, 283, 349, 19);
    }

    void layoutAndTabOrder()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        auto* widget = form->findChild<QWidget*>(name);
        QVERIFY(widget);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Labels size themselves to their captions from the given corner: nothing is clipped.
            QCOMPARE(label->pos(), geometry.topLeft());
            const QString caption = label->text().remove(QLatin1Char('&'));
            QVERIFY(label->width() >= QFontMetrics(label->font()).horizontalAdvance(caption));
            QVERIFY(label->height() >= QFontMetrics(label->font()).height());
            return;
        }
        QCOMPARE(widget->geometry(), geometry);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            const QString caption = button->text().remove(QLatin1Char('&'));
            QVERIFY2(
                QFontMetrics(button->font()).horizontalAdvance(caption) <= geometry.width() - 8, qPrintable(caption));
        }
    }

    void tabOrderAndAccessKeys()
    {
        const std::vector<QWidget*> chain { form->lvCardList, form->cbCardName, form->cbDigit, form->eCardCount,
            form->btnGenList, form->btnStop, form->btnQuit };
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            QWidget* next = chain[i]->nextInFocusChain();
            // Skipping what cannot take the focus and the parts of a control (the count field's edit).
            while (next != chain[i + 1] && (next->focusPolicy() == Qt::NoFocus || chain[i]->isAncestorOf(next)))
                next = next->nextInFocusChain();
            QCOMPARE(next, chain[i + 1]);
        }
        QCOMPARE(form->Label1->buddy(), form->cbCardName);
        QCOMPARE(form->Label7->buddy(), form->cbDigit);
        QCOMPARE(form->Label2->buddy(), form->eCardCount);
    }

    void showSetsAmexOnTheSharedChecker()
    {
        // The main window chose Visa; this window shows its own reset family and searches for it.
        form->close();
        delete form;
        main->cbCardName->setCurrentIndex(1);
        main->cbCardNameChange();
        QCOMPARE(main->CardVer.Card(), ondrel::ccVisa);
        form = new TCardListForm(main);
        CardListForm = form;
        QCOMPARE(main->CardVer.Card(), ondrel::ccVisa);
        form->show();
        QCOMPARE(main->CardVer.Card(), ondrel::ccAmex);
        generate(QStringLiteral("1"));
        QCOMPARE(rows(), 1);
        QVERIFY(cell(0, 1).startsWith(QStringLiteral("37")));
    }

    void oneCardPerFamilyAndLength_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("digitIndex");
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("prefix");
        const struct
        {
            const char* name;
            ondrel::TCardType card;
            const char* prefix;
        } families[] = { { "Amex", ondrel::ccAmex, "37" }, { "Visa", ondrel::ccVisa, "4" },
            { "MasterCard", ondrel::ccMasterCard, "5" }, { "Discover", ondrel::ccDiscover, "6" } };
        for (int family = 0; family < 4; ++family) {
            for (int digitIndex = 0; digitIndex < 4; ++digitIndex) {
                QTest::addRow("%s %d", families[family].name, 13 + digitIndex)
                    << family << digitIndex << int(families[family].card)
                    << QString::fromLatin1(families[family].prefix);
            }
        }
    }

    void oneCardPerFamilyAndLength()
    {
        QFETCH(int, family);
        QFETCH(int, digitIndex);
        QFETCH(int, card);
        QFETCH(QString, prefix);
        chooseFamily(family);
        QCOMPARE(int(main->CardVer.Card()), card);
        form->cbDigit->setCurrentIndex(digitIndex);
        generate(QStringLiteral("1"));
        QCOMPARE(rows(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("1"));
        const QString number = cell(0, 1);
        QCOMPARE(number.size(), 13 + digitIndex);
        QVERIFY2(number.startsWith(prefix), qPrintable(number));
        QVERIFY2(PassesCheck(number.toStdString(), ondrel::TCardType(card)), qPrintable(number));
        verifyIdle();
    }

    void rowsAreNumberedByCardAndReplacedByTheNextRun()
    {
        chooseFamily(1);
        generate(QStringLiteral("3"));
        QCOMPARE(rows(), 3);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(cell(row, 0), QString::number(row + 1));
        generate(QStringLiteral("2"));
        QCOMPARE(rows(), 2);
        QCOMPARE(cell(1, 0), QStringLiteral("2"));
    }

    void pastExpiryListsNothing()
    {
        main->eCardExpire->setText(QStringLiteral("01/2000"));
        chooseFamily(1);
        QElapsedTimer elapsed;
        elapsed.start();
        generate(QStringLiteral("3"));
        // Every card ended expired, and each was still followed by its pause.
        QVERIFY(elapsed.elapsed() >= 3 * 100);
        QCOMPARE(rows(), 0);
        verifyIdle();
        const QString last = form->PanelText(1);
        QVERIFY(last.startsWith(QStringLiteral("Process: ")));
        QVERIFY2(PassesCheck(last.mid(9).toStdString(), ondrel::ccVisa), qPrintable(last));
        popup();
        QVERIFY(!form->mnSave->isEnabled());
        QVERIFY(!form->mnCopy->isEnabled());
    }

    void checkerErrorEndsTheRun()
    {
        chooseFamily(1);
        generate(QStringLiteral("2"));
        QCOMPARE(rows(), 2);

        main->eCardExpire->setText(QStringLiteral("12/20x0"));
        bool idleWhenShown = false;
        ondrel::ui::SetMessageHook([&](const ShownMessage& message) {
            idleWhenShown = form->btnGenList->isEnabled() && !form->btnStop->isEnabled() && !form->IsStopRequested();
            messages.push_back(message);
        });
        generate(QStringLiteral("5"));
        QCOMPARE(messages.size(), std::size_t(1));
        QCOMPARE(messages[0].kind, ShownMessage::ErrorBox);
        QCOMPARE(messages[0].caption, QStringLiteral("Ondrel"));
        QCOMPARE(messages[0].text, QStringLiteral("'20x0' is not a valid integer value."));
        QVERIFY(idleWhenShown);
        QCOMPARE(rows(), 0);
        QCOMPARE(form->PanelText(0), QStringLiteral("Processing: 0 cards"));
        QCOMPARE(form->PanelText(1).size(), 9 + 16);
        verifyIdle();
        QVERIFY(form->isVisible());
    }

    void stopDuringASearch_data()
    {
        QTest::addColumn<bool>("candidatePasses");
        QTest::addColumn<int>("expectedRows");
        QTest::newRow("candidate in hand passes: still listed") << true << 1;
        QTest::newRow("candidate in hand fails: nothing listed") << false << 0;
    }

    void stopDuringASearch()
    {
        QFETCH(bool, candidatePasses);
        QFETCH(int, expectedRows);
        const FixedCandidate candidate = FindCandidate(candidatePasses);
        QVERIFY(!candidate.Number.empty());
        fixClockAt(candidate.Millisecond);
        chooseFamily(1);
        form->eCardCount->SetText(QStringLiteral("5"));
        // Handled at the search's first message step, before the first candidate is drawn.
        bool stopWasEnabled = false;
        QTimer::singleShot(0, form, [&] {
            stopWasEnabled = form->btnStop->isEnabled();
            QTest::mouseClick(form->btnStop, Qt::LeftButton);
        });
        form->btnGenList->click();
        QVERIFY(stopWasEnabled);
        QCOMPARE(rows(), expectedRows);
        if (expectedRows == 1)
            QCOMPARE(cell(0, 1), QString::fromStdString(candidate.Number));
        QCOMPARE(main->CardVer.CardNumber(), candidate.Number);
        QCOMPARE(form->PanelText(0), QStringLiteral("Processing: 0 cards"));
        verifyIdle();
    }

    void countReadBeforeClamping()
    {
        chooseFamily(1);
        generate(QStringLiteral("1"));
        QCOMPARE(rows(), 1);
        // Pressed by its access key while the count field still holds the focus and an unclamped 0.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->eCardCount->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(form->eCardCount->hasFocus());
        form->eCardCount->SetText(QStringLiteral("0"));
        form->btnGenList->click();
        QCOMPARE(rows(), 0);
        QCOMPARE(form->eCardCount->Text(), QStringLiteral("0"));
        verifyIdle();

        // A count that is no number generates one card.
        form->btnGenList->click();
        QCOMPARE(rows(), 0);
        form->eCardCount->SetText(QString());
        form->btnGenList->click();
        QCOMPARE(rows(), 1);
    }

    void closingDuringARun_data()
    {
        QTest::addColumn<bool>("byExit");
        QTest::newRow("Exit") << true;
        QTest::newRow("close box") << false;
    }

    void closingDuringARun()
    {
        QFETCH(bool, byExit);
        const FixedCandidate candidate = FindCandidate(true);
        fixClockAt(candidate.Millisecond);
        form->hide();
        bool openAfterClose = false;
        bool runEnded = false;
        QTimer::singleShot(0, form, [&] {
            chooseFamily(1);
            form->eCardCount->SetText(QStringLiteral("3"));
            QTimer::singleShot(0, form, [&] {
                if (byExit)
                    QTest::mouseClick(form->btnQuit, Qt::LeftButton);
                else
                    form->close();
                QTimer::singleShot(0, form, [&] { openAfterClose = form->isVisible() && form->IsRunning(); });
            });
            form->btnGenList->click();
            runEnded = rows() == 3 && !form->IsRunning();
        });
        const int result = form->exec();
        QVERIFY(openAfterClose);
        QVERIFY(runEnded);
        QVERIFY(!form->isVisible());
        if (byExit)
            QCOMPARE(result, 1);
    }

    void exitWhenIdleCloses()
    {
        form->hide();
        QTimer::singleShot(0, form, [&] { QTest::mouseClick(form->btnQuit, Qt::LeftButton); });
        QCOMPARE(form->exec(), 1);
    }

    void enterAndEscapeDoNothing()
    {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        for (QWidget* target : std::initializer_list<QWidget*> { form->eCardCount, form->cbDigit, form->lvCardList }) {
            target->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(target->hasFocus());
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Escape);
            QVERIFY2(form->isVisible(), qPrintable(target->objectName()));
            QVERIFY2(rows() == 0 && !form->IsRunning(), qPrintable(target->objectName()));
        }
        // On a focused button Enter presses it, as Space does.
        form->btnQuit->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(form->btnQuit->hasFocus());
        QTest::keyClick(form->btnQuit, Qt::Key_Return);
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), 1);
    }

    void popupEnablesItsItems()
    {
        popup();
        QVERIFY(!form->mnCopy->isEnabled());
        QVERIFY(!form->mnSave->isEnabled());

        chooseFamily(1);
        generate(QStringLiteral("2"));
        popup();
        QVERIFY(!form->mnCopy->isEnabled());
        QVERIFY(form->mnSave->isEnabled());

        form->lvCardList->selectionModel()->select(
            form->lvCardList->model()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The rules run each time the menu is about to open, here opened as a right click does.
        bool copyEnabled = false;
        bool saveEnabled = false;
        QTimer::singleShot(0, form, [&] {
            copyEnabled = form->mnCopy->isEnabled();
            saveEnabled = form->mnSave->isEnabled();
            form->pmCardList->close();
        });
        form->mnCopy->setEnabled(false);
        emit form->lvCardList->customContextMenuRequested(QPoint(10, 10));
        QVERIFY(copyEnabled);
        QVERIFY(saveEnabled);

        // A new run empties the list and its selection.
        form->eCardCount->SetText(QStringLiteral("0"));
        form->btnGenList->click();
        popup();
        QVERIFY(!form->mnCopy->isEnabled());
        QVERIFY(!form->mnSave->isEnabled());
    }

    void tooltipShowsOverRowsAndEmptySpace()
    {
        chooseFamily(1);
        generate(QStringLiteral("1"));
        QWidget* viewport = form->lvCardList->viewport();
        for (const QPoint at : { form->lvCardList->visualRect(form->lvCardList->model()->index(0, 1)).center(),
                 QPoint(viewport->width() / 2, viewport->height() - 5) }) {
            QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &help);
            QTRY_COMPARE(QToolTip::text(), QStringLiteral("Right click to display popup menu"));
            QToolTip::hideText();
        }
    }

    void copyTakesTheNumberNotTheIndex()
    {
        chooseFamily(2);
        generate(QStringLiteral("2"));
        QCOMPARE(rows(), 2);
        ondrel::ui::ClipboardSetText(QStringLiteral("before"));
        QTest::mouseClick(form->lvCardList->viewport(), Qt::LeftButton, Qt::NoModifier,
            form->lvCardList->visualRect(form->lvCardList->model()->index(1, 0)).center());
        popup();
        QVERIFY(form->mnCopy->isEnabled());
        form->mnCopy->trigger();
        QCOMPARE(ondrel::ui::ClipboardText(), cell(1, 1));
        QVERIFY(cell(1, 1) != cell(0, 1));
    }

    void saveWritesTheCardListFile()
    {
        chooseFamily(1);
        generate(QStringLiteral("1"));
        QCOMPARE(rows(), 1);
        const QString path = dir->filePath(QStringLiteral("cards.txt"));
        saveAnswers.push_back(path);
        form->mnSave->trigger();

        QCOMPARE(saveRequests.size(), std::size_t(1));
        const ondrel::ui::SaveDialogRequest& request = saveRequests[0];
        QCOMPARE(request.Title, QStringLiteral("Save Card List"));
        QCOMPARE(request.NameFilters,
            QStringList({ QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)") }));
        QCOMPARE(request.SelectedNameFilter, QStringLiteral("Text files (*.txt)"));
        QCOMPARE(request.DefaultSuffix, QStringLiteral("txt"));
        QVERIFY(request.OverwritePrompt);
        QCOMPARE(request.FileName, QString());
        QCOMPARE(request.InitialDir, QString());

        QByteArray expected = "Credit Card List\r\n";
        expected += QByteArray(ondrel::kCardListNotice.data(), qsizetype(ondrel::kCardListNotice.size()));
        expected += "\r\n";
        expected += QByteArray(42, '-') + "\r\n";
        expected += "1 " + cell(0, 1).toLatin1() + "\r\n";
        const QByteArray written = FileBytes(path);
        QCOMPARE(written.size(), 102);
        QCOMPARE(written, expected);
        QVERIFY(messages.empty());
    }

    void saveTwiceOffersTheFirstNameAndReplaces()
    {
        chooseFamily(1);
        generate(QStringLiteral("2"));
        const QString chosen = dir->filePath(QStringLiteral("list"));
        const QString saved = chosen + QStringLiteral(".txt");
        QVERIFY(WriteBytes(saved, QByteArray(500, 'x')));
        saveAnswers.push_back(chosen);
        form->mnSave->trigger();
        const QByteArray first = FileBytes(saved);
        QVERIFY(first.startsWith("Credit Card List\r\n"));
        QVERIFY(first.endsWith("2 " + cell(1, 1).toLatin1() + "\r\n"));

        generate(QStringLiteral("1"));
        saveAnswers.push_back(std::nullopt); // cancelled: nothing written
        form->mnSave->trigger();
        QCOMPARE(FileBytes(saved), first);

        saveAnswers.push_back(saved);
        form->mnSave->trigger();
        QCOMPARE(saveRequests.size(), std::size_t(3));
        QCOMPARE(saveRequests[1].FileName, saved);
        QCOMPARE(saveRequests[2].FileName, saved);
        QVERIFY(FileBytes(saved).endsWith("1 " + cell(0, 1).toLatin1() + "\r\n"));
        QCOMPARE(FileBytes(saved).size(), 102);
        QVERIFY(messages.empty());
    }

    // The menu opened while a run is going: the run waits, the file holds the rows listed so far,
    // and the run goes on afterwards.
    void saveDuringARun()
    {
        const FixedCandidate candidate = FindCandidate(true);
        fixClockAt(candidate.Millisecond);
        chooseFamily(1);
        const QString path = dir->filePath(QStringLiteral("cards.txt"));
        saveAnswers.push_back(path);
        int rowsWhileMenuOpen = -1;
        int rowsAfterMenu = -1;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, form, [&] {
            if (rows() < 1)
                return;
            watch.stop();
            QTimer::singleShot(0, form, [&] {
                rowsWhileMenuOpen = rows();
                form->mnSave->trigger();
                form->pmCardList->close();
            });
            emit form->lvCardList->customContextMenuRequested(QPoint(10, 10));
            rowsAfterMenu = rows();
        });
        watch.start();
        generate(QStringLiteral("3"));
        QCOMPARE(rowsWhileMenuOpen, 1);
        QCOMPARE(rowsAfterMenu, 1);
        QCOMPARE(rows(), 3);
        QCOMPARE(FileBytes(path).size(), 102);
        QVERIFY(FileBytes(path).endsWith("1 " + cell(0, 1).toLatin1() + "\r\n"));
        verifyIdle();
    }

    void saveThatCannotCreateTheFile()
    {
        chooseFamily(1);
        generate(QStringLiteral("1"));
        const QString path = dir->filePath(QStringLiteral("no/such/folder/cards.txt"));
        saveAnswers.push_back(path);
        form->mnSave->trigger();
        QCOMPARE(messages.size(), std::size_t(1));
        QCOMPARE(messages[0].kind, ShownMessage::ErrorBox);
        QCOMPARE(messages[0].caption, QStringLiteral("Ondrel"));
        QCOMPARE(messages[0].text, QStringLiteral("Cannot create file ") + path + QLatin1Char('.'));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QDir(dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(rows(), 1);
    }

    // The file system refuses more bytes part-way through the write: the old file must survive.
    void saveThatFailsPartWayKeepsTheOldFile()
    {
        chooseFamily(1);
        generate(QStringLiteral("3"));
        const QString path = dir->filePath(QStringLiteral("cards.txt"));
        const QByteArray old = QByteArray("old list\r\n").repeated(20);
        QVERIFY(WriteBytes(path, old));
        saveAnswers.push_back(path);
        {
            const FileSizeLimit limit(64);
            QVERIFY(limit.Active());
            form->mnSave->trigger();
        }
        QCOMPARE(messages.size(), std::size_t(1));
        QCOMPARE(messages[0].text, QStringLiteral("Stream write error."));
        QCOMPARE(messages[0].caption, QStringLiteral("Ondrel"));
        QCOMPARE(FileBytes(path), old);
        QCOMPARE(QDir(dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({ "cards.txt" }));

        // With room again the same save goes through.
        saveAnswers.push_back(path);
        form->mnSave->trigger();
        QCOMPARE(messages.size(), std::size_t(1));
        QCOMPARE(FileBytes(path).size(), 18 + 20 + 44 + 3 * 20);
    }

    void saveOnAFullFileSystemKeepsTheOldFile()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        const QString mountPoint = dir->filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mountPoint));
        const TmpfsMount small(mountPoint, "size=64k");
        if (small.Error() != 0)
            QSKIP(qPrintable(
                QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(strerror(small.Error()))));

        chooseFamily(1);
        generate(QStringLiteral("2"));
        const QString path = mountPoint + QStringLiteral("/cards.txt");
        const QByteArray old = QByteArray("old list\r\n").repeated(100);
        QVERIFY(WriteBytes(path, old));
        {
            // Fill what is left, so that not one more block can be had.
            QFile filler(mountPoint + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size()) { }
        }
        saveAnswers.push_back(path);
        form->mnSave->trigger();
        QCOMPARE(messages.size(), std::size_t(1));
        QCOMPARE(messages[0].text, QStringLiteral("Stream write error."));
        QCOMPARE(FileBytes(path), old);
        QCOMPARE(QDir(mountPoint).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList({ "cards.txt", "filler" }));
    }

    // The real dialog, once: it appears with the window's settings, is answered, and adds "txt".
    void realSaveDialog()
    {
        ondrel::ui::SetSaveDialogHook({});
        chooseFamily(1);
        generate(QStringLiteral("1"));
        const QString chosen = dir->filePath(QStringLiteral("real"));
        QString title;
        QStringList filters;
        QString selectedFilter;
        QTimer::singleShot(0, form, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            selectedFilter = dialog->selectedNameFilter();
            dialog->selectFile(chosen);
            static_cast<QDialog*>(dialog)->accept();
        });
        form->mnSave->trigger();
        QCOMPARE(title, QStringLiteral("Save Card List"));
        QCOMPARE(filters, QStringList({ QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)") }));
        QCOMPARE(selectedFilter, QStringLiteral("Text files (*.txt)"));
        QCOMPARE(FileBytes(chosen + QStringLiteral(".txt")).size(), 102);
        QCOMPARE(form->savedCardList.FileName, chosen + QStringLiteral(".txt"));

        // Cancelled: nothing is written and the name is kept.
        QTimer::singleShot(0, form, [] {
            if (QWidget* dialog = QApplication::activeModalWidget())
                qobject_cast<QDialog*>(dialog)->reject();
        });
        QVERIFY(QFile::remove(chosen + QStringLiteral(".txt")));
        form->mnSave->trigger();
        QVERIFY(!QFile::exists(chosen + QStringLiteral(".txt")));
        QCOMPARE(form->savedCardList.FileName, chosen + QStringLiteral(".txt"));
    }
};

int main(int argc, char** argv)
{
    ondrel::ui::TApplication app(argc, argv);
    app.Initialize();
    app.SetTitle(QStringLiteral("Ondrel"));
    TestCardListForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cardlistform.moc"
