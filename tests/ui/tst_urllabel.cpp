// The hyperlink label: what a click opens, the clicked colour, the underline rule, the Copy menu,
// the ignored Author and the shared hand pointer.
#include "Application.h"
#include "Clipboard.h"
#include "Cursors.h"
#include "Dialogs.h"
#include "QxURLLabel.h"
#include "Shell.h"

#include <QAction>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <stdexcept>

using ondrel::ui::crHandPoint;
using ondrel::ui::Screen;

namespace {

// Sends mouse, enter, leave and context menu events to a hyperlink label and checks its colour,
// underline, pointer, menu and the targets it asks the shell to open. A hook installed by init
// stands in for the shell and records each target with the label's colour at that moment, so a
// test clicks and then reads those lists. cleanup takes the hook out before it deletes the window,
// because the hook reads the label. The hand pointer is kept in the shared Screen() table, not in
// the label, so a change to it reaches other labels too.
const QColor blue(0, 0, 255);
// The colour expected while the left button is down; blue is the one expected at rest.
const QColor purple(128, 0, 128);

// Mouse events as the window system delivers them to the label that holds the press.
void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    // A mouse event lists the buttons down after it happened, so a release of the only button
    // lists none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void sendEnter(QWidget* target)
{
    // The event goes straight to the label, so the real pointer does not matter and the window
    // need not be shown.
    const QPoint at = target->rect().center();
    QEnterEvent event(at, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
}

void sendLeave(QWidget* target)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(target, &event);
}

} // namespace

// QtTest runs init and cleanup around each test and each table row, so a test starts with a new
// label and empty lists.
class TestURLLabel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window;
    // Owned by window; valid from init until cleanup resets the window.
    TQxURLLabel* label = nullptr;
    // The targets handed to the shell hook since init, in order; it stays empty if a click opened
    // nothing.
    QStringList opened;
    // The label's text colour at the moment of each shell request.
    QList<QColor> colourDuringOpen;

private Q_SLOTS:
    void init()
    {
        // The lists belong to the one test object that serves the whole run, so they are emptied
        // here by hand.
        opened.clear();
        colourDuringOpen.clear();
        window = std::make_unique<QWidget>();
        window->resize(300, 100);
        // No layout holds the label, so it keeps the size it gives itself, which two tests compare
        // with sizeHint.
        label = new TQxURLLabel(window.get());
        label->move(10, 10);
        ondrel::ui::SetShellHook([this](const QString& target) {
            opened << target;
            colourDuringOpen << label->FontColor();
        });
    }

    void cleanup()
    {
        // Must come before the window goes: the hook reads label, which is deleted with it.
        ondrel::ui::SetShellHook({});
        window.reset();
    }

    void constructionLeavesALink()
    {
        QVERIFY(!label->URLTarget().trimmed().isEmpty());
        QCOMPARE(label->Caption(), label->URLTarget());
        QCOMPARE(label->ClickedColor(), purple);
        QCOMPARE(label->FontColor(), blue);
        QVERIFY(label->font().underline());
        QVERIFY(label->StaticUnderline());
        QVERIFY(!label->autoFillBackground());
        QCOMPARE(label->size(), label->sizeHint());
        // The menu is a child of the label and so is deleted along with it.
        QCOMPARE(label->PopupMenu()->parent(), label);
        QCOMPARE(label->PopupMenu()->actions().size(), 1);
        QCOMPARE(label->PopupMenu()->actions().first()->text(), QStringLiteral("Copy"));
        QVERIFY(label->PopupMenu()->actions().first()->shortcut().isEmpty());
    }

    void theHandCursorResource()
    {
        const std::optional<QCursor> hand = ondrel::ui::LoadCursor(QStringLiteral("TANGAN"));
        // LoadCursor returns an empty optional for a name it does not know, so this check has to
        // precede the uses of hand below.
        QVERIFY(hand);
        QCOMPARE(hand->shape(), Qt::BitmapCursor);
        QCOMPARE(hand->hotSpot(), QPoint(5, 0));
        QCOMPARE(hand->bitmap().size(), QSize(32, 32));
        // The fingertip (5, 0) is the black outline over the white finger; both are painted,
        // the corner is not.
        const QImage picture = hand->bitmap().toImage();
        const QImage mask = hand->mask().toImage();
        // The mask is compared by pixel index against the corner, so the test need not know which
        // of the two indexes means painted.
        QCOMPARE(mask.pixelIndex(5, 0), mask.pixelIndex(5, 1));
        QVERIFY(mask.pixelIndex(5, 0) != mask.pixelIndex(0, 0));
        QCOMPARE(picture.pixelColor(5, 0), QColor(Qt::black));
        QCOMPARE(picture.pixelColor(5, 1), QColor(Qt::white));
        QVERIFY(!ondrel::ui::LoadCursor(QStringLiteral("NO_SUCH_CURSOR")));
    }

    void everyLabelShowsTheCurrentEntryFive()
    {
        QCOMPARE(label->cursor().shape(), Qt::BitmapCursor);
        // Something else takes entry 5: the label follows it.
        Screen().SetCursor(crHandPoint, QCursor(Qt::CrossCursor));
        QCOMPARE(label->cursor().shape(), Qt::CrossCursor);
        // The next label loads the hand again, and both show it.
        auto* second = new TQxURLLabel(window.get());
        QCOMPARE(second->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(label->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(label->cursor().hotSpot(), QPoint(5, 0));
        // An empty entry, as after a failed load, shows the default arrow.
        Screen().SetCursor(crHandPoint, std::nullopt);
        QCOMPARE(label->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(second->cursor().shape(), Qt::ArrowCursor);
        // The table outlives the window of this test, so the hand is put back for whatever uses
        // the entry next.
        Screen().SetCursor(crHandPoint, ondrel::ui::LoadCursor(QStringLiteral("TANGAN")));
    }

    void clickOpensTheStoredTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("web address") << "https://www.tessary.example/ondrel/"
                                     << QStringList { "https://www.tessary.example/ondrel/" };
        // Blanks only matter in deciding whether there is anything to open; the target itself is
        // passed on untrimmed.
        QTest::newRow("blanks kept") << "  mailto:a@b.example\t" << QStringList { "  mailto:a@b.example\t" };
        QTest::newRow("empty") << "" << QStringList {};
        // Control characters such as \x01 count as blank here, so nothing is left to open.
        QTest::newRow("blanks and control characters only") << QStringLiteral(" \t\r\n\x01 ") << QStringList {};
        // A no-break space is a visible character of the 8-bit text, not a blank.
        QTest::newRow("no-break space") << QStringLiteral("\u00a0") << QStringList { QStringLiteral("\u00a0") };
    }

    void clickOpensTheStoredTarget()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, expected);
        label->SetURLTarget(target);
        QSignalSpy onClick(label, &TQxURLLabel::clicked);
        QTest::mouseClick(label, Qt::LeftButton);
        // The signal comes once even in the rows where the target is blank and the shell is not
        // called.
        QCOMPARE(onClick.count(), 1);
        QCOMPARE(opened, expected);
        QCOMPARE(label->FontColor(), blue);
    }

    void theClickedColourShowsWhileTheShellRuns()
    {
        QTest::mouseClick(label, Qt::LeftButton);
        // The hook ran once, and at that moment the label had not yet gone back to blue.
        QCOMPARE(colourDuringOpen, QList<QColor> { purple });
        QCOMPARE(label->FontColor(), blue);
    }

    void onClickRunsBeforeTheShell()
    {
        QStringList order;
        // The connection ends with the label, which cleanup deletes, so this handler cannot touch
        // order in a later test.
        connect(label, &TQxURLLabel::clicked, this, [&] { order << "OnClick"; });
        // Takes the place of the hook from init, so opened records nothing in this test.
        ondrel::ui::SetShellHook([&](const QString&) { order << "shell"; });
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(order, (QStringList { "OnClick", "shell" }));
    }

    void anErrorInOnClickReachesTheErrorBoxAndTheColourComesBack()
    {
        QStringList boxes;
        ondrel::ui::SetMessageHook([&](const ondrel::ui::ShownMessage& shown) {
            boxes << shown.text;
            QCOMPARE(label->FontColor(), purple); // still pressed while the error is reported
        });
        connect(label, &TQxURLLabel::clicked, this, [] { throw std::runtime_error("Link refused"); });
        // The exception does not come out of this call; it ends in the message hook set above.
        QTest::mouseClick(label, Qt::LeftButton);
        // The hook refers to the local list boxes and has to be gone before this function returns.
        ondrel::ui::SetMessageHook({});
        // The box shows the exception's text with a full stop added: "Link refused" becomes "Link
        // refused.".
        QCOMPARE(boxes, QStringList { QStringLiteral("Link refused.") });
        // The handler runs ahead of the shell request, so an error in it means that nothing is
        // opened.
        QVERIFY(opened.isEmpty());
        QCOMPARE(label->FontColor(), blue);
    }

    void releaseOutsideOpensNothingAndRestoresThePressColour()
    {
        // Neither blue nor purple, so a release that went back to a fixed default colour would be
        // noticed.
        const QColor before(10, 120, 30);
        label->SetFontColor(before);
        sendMouse(label, QEvent::MouseButtonPress, Qt::LeftButton, label->rect().center());
        QCOMPARE(label->FontColor(), purple);
        // A colour written while the button is held is not what the release brings back.
        label->SetFontColor(Qt::red);
        // In the label's own coordinates, 20 pixels past its lower right corner. The events still
        // go to the label, as they do for a widget that holds the press.
        const QPoint outside(label->width() + 20, label->height() + 20);
        sendMouse(label, QEvent::MouseMove, Qt::LeftButton, outside);
        sendMouse(label, QEvent::MouseButtonRelease, Qt::LeftButton, outside);
        QVERIFY(opened.isEmpty());
        QCOMPARE(label->FontColor(), before);
    }

    void otherButtonsLeaveTheColourAlone_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }

    void otherButtonsLeaveTheColourAlone()
    {
        QFETCH(Qt::MouseButton, button);
        sendMouse(label, QEvent::MouseButtonPress, button, label->rect().center());
        QCOMPARE(label->FontColor(), blue);
        sendMouse(label, QEvent::MouseButtonRelease, button, label->rect().center());
        QCOMPARE(label->FontColor(), blue);
        QVERIFY(opened.isEmpty());
    }

    void doubleClickOpensOnce()
    {
        const QPoint at = label->rect().center();
        sendMouse(label, QEvent::MouseButtonPress, Qt::LeftButton, at);
        sendMouse(label, QEvent::MouseButtonRelease, Qt::LeftButton, at);
        // A double click arrives as press, release, double click, release. The third event colours
        // the label like a press, but the release after it opens nothing more, so the count stays
        // 1.
        sendMouse(label, QEvent::MouseButtonDblClick, Qt::LeftButton, at);
        QCOMPARE(label->FontColor(), purple);
        sendMouse(label, QEvent::MouseButtonRelease, Qt::LeftButton, at);
        QCOMPARE(label->FontColor(), blue);
        QCOMPARE(opened.size(), 1);
    }

    void underlineFollowsThePointerWhenNotStatic()
    {
        // The pointer has to be over the label before the switch, or the check below would not
        // cover the hovered case.
        sendEnter(label);
        label->SetStaticUnderline(false);
        // Taken away at once, even with the pointer over the label.
        QVERIFY(!label->font().underline());
        sendLeave(label);
        QVERIFY(!label->font().underline());
        sendEnter(label);
        QVERIFY(label->font().underline());
        sendLeave(label);
        QVERIFY(!label->font().underline());
        // Switching back brings the underline at once, without waiting for the pointer, and the
        // next leave no longer removes it.
        label->SetStaticUnderline(true);
        QVERIFY(label->font().underline());
        sendLeave(label);
        QVERIFY(label->font().underline());
    }

    void settingStaticUnderlineToItsValueChangesNothing()
    {
        QFont plain = label->font();
        plain.setUnderline(false);
        // Removes the underline through the font while StaticUnderline stays true. If the setter
        // applied an unchanged value again, the underline would come back and the checks below
        // would fail.
        label->setFont(plain);
        label->SetStaticUnderline(true);
        QVERIFY(!label->font().underline());
        label->setProperty("StaticUnderline", true);
        QVERIFY(!label->font().underline());
    }

    void writingAuthorIsIgnored()
    {
        const QString credit = label->Author();
        QVERIFY(!credit.isEmpty());
        label->SetAuthor(QStringLiteral("someone else"));
        // setProperty returns true because the property is declared and can be written, yet the
        // value is dropped and the credit stays.
        QVERIFY(label->setProperty("Author", QStringLiteral("restored value")));
        QCOMPARE(label->Author(), credit);
        QCOMPARE(label->property("Author").toString(), credit);
    }

    void propertiesAreQtProperties()
    {
        // setProperty returns false for a name the class does not declare, so a true result shows
        // a real Qt property.
        QVERIFY(label->setProperty("URLTarget", QStringLiteral("mailto:x@y.example")));
        QVERIFY(label->setProperty("ClickedColor", QColor(Qt::red)));
        QCOMPARE(label->URLTarget(), QStringLiteral("mailto:x@y.example"));
        QCOMPARE(label->ClickedColor(), QColor(Qt::red));
        QCOMPARE(label->Caption(), label->property("text").toString());
    }

    void copyPutsTheCaptionOnTheClipboard()
    {
        // The caption differs from the target by the "mailto:" in front, so the result shows which
        // of the two was copied.
        label->SetCaption(QStringLiteral("ondrel@tessary.example"));
        label->SetURLTarget(QStringLiteral("mailto:ondrel@tessary.example"));
        // Replaces whatever the clipboard held, so a match at the end can only come from the Copy
        // action.
        ondrel::ui::ClipboardSetText(QStringLiteral("something older"));
        label->CopyItem()->trigger();
        QCOMPARE(ondrel::ui::ClipboardText(), QStringLiteral("ondrel@tessary.example"));
    }

    void rightClickOpensTheOwnMenu()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QPoint at = label->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, label->mapToGlobal(at));
        // Only the context menu event is sent, without a right button press, so this tests the
        // menu by itself.
        QApplication::sendEvent(label, &event);
        QTRY_VERIFY(label->PopupMenu()->isVisible());
        // An open popup would otherwise last into cleanup, where the label that owns it is
        // deleted.
        label->PopupMenu()->close();
        QCOMPARE(label->FontColor(), blue);
    }

    void captionIsPlainText()
    {
        label->SetCaption(QStringLiteral("<b>R. Tessary</b> & co"));
        // With QLabel's automatic format this caption would be taken as rich text and lose its
        // tags on screen.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->size(), label->sizeHint());
    }
};

int main(int argc, char** argv)
{
    // The application object has to come first, since init makes widgets and the tests use the
    // clipboard and the pointer table.
    ondrel::ui::TApplication app(argc, argv);
    app.Initialize();
    TestURLLabel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_urllabel.moc"
