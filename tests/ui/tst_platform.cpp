// The platform layer: the default error handler and its text rule, the real modal boxes (closed by a
// timer), the shell and help seams, the help viewer, text conversion and message processing.
#include "Ansi.h"
#include "Application.h"
#include "Clipboard.h"
#include "Dialogs.h"
#include "HelpViewer.h"
#include "Shell.h"
#include "checker/RunTime.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <stdexcept>
#include <vector>

using namespace ondrel::ui;

namespace {

// An object whose event handling throws, as a handler that forgot CallHandler would.
class Thrower : public QObject
{
public:
    // sendEvent() calls this synchronously, so the exception travels back through the
    // application's event delivery, not through CallHandler.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw ondrel::EConvertError("'x' is not a valid integer value");
        return QObject::event(event);
    }
};

// Records what QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// A copy of what the box showed, because the box is closed before the test resumes and makes its
// checks. The defaults match no expected result, so a box that was never inspected fails the
// comparisons.
struct BoxSeen
{
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool okIsDefault = false;
    bool okIsEscape = false;
    bool centred = false;
};

// Waits for the modal box, notes what it shows, then closes it with Escape (the cancel button).
void closeNextBoxWithEscape(BoxSeen& seen)
{
    // The call that opens the box blocks in its own event loop, so this must be queued beforehand;
    // the zero timer then fires inside that loop. `seen` is held by reference and has to outlive
    // the box.
    QTimer::singleShot(0, [&seen] {
        // The timer may fire before the box has become the active modal widget, so this keeps
        // processing events until it is.
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.buttons << button->text();
        seen.okIsDefault = box->defaultButton() == box->button(QMessageBox::Ok);
        seen.okIsEscape = box->escapeButton() == box->button(QMessageBox::Ok);
        const QPoint centre = box->screen()->availableGeometry().center();
        // Halving odd widths and heights rounds, so a small offset is allowed: one pixel off in
        // both x and y gives 1 + 1 = 2 and still counts as centred.
        seen.centred = (box->frameGeometry().center() - centre).manhattanLength() <= 2;
        QTest::keyClick(box, Qt::Key_Escape);
    });
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a matching _data slot exists, with
// init() before and cleanup() after each run. The hooks are set outside this object, so a test
// that installs one relies on cleanup() to remove it.
class TestPlatform : public QObject
{
    Q_OBJECT

private:
    std::vector<ShownMessage> shown;

    // With this hook set, messages land in `shown` and the test needs no timer to close a box.
    // Tests of the real boxes must not call it.
    void recordMessages()
    {
        SetMessageHook([this](const ShownMessage& message) { shown.push_back(message); });
    }

private slots:
    void init() { shown.clear(); }
    // Runs after a failed test too, so hooks that captured a test's local variables do not stay
    // installed for the next test.
    void cleanup()
    {
        SetMessageHook(nullptr);
        SetShellHook(nullptr);
        TApplication::SetHelpHook(nullptr);
        // The viewer stays alive after the test that opened it, so it is deleted here and the next
        // test starts without one.
        if (QWidget* viewer = HelpViewerWindow())
            delete viewer;
    }

    // The rows pin the rule to the last character's code: a full stop is added only if that
    // character sorts after '.' (0x2E). So '/' (0x2F) and '5' (0x35) gain one, while '!' (0x21),
    // ')' (0x29) and '.' itself do not. Empty text stays empty.
    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter gets a full stop") << "'ab' is not a valid integer value"
                                                 << "'ab' is not a valid integer value.";
        QTest::newRow("full stop kept") << "Stream write error."
                                        << "Stream write error.";
        QTest::newRow("'!' sorts before '.'") << "Oops !!"
                                              << "Oops !!";
        QTest::newRow("')' sorts before '.'") << "(x)"
                                              << "(x)";
        QTest::newRow("'/' sorts after '.'") << "a/"
                                             << "a/.";
        QTest::newRow("digit") << "code 5"
                               << "code 5.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(ErrorBoxText(message), text);
    }

    // An error escaping a handler reaches the default box, captioned with the title, and the
    // program goes on; the same holds for one that escapes an event handler without CallHandler.
    void defaultErrorHandler()
    {
        recordMessages();
        // Becomes true only if CallHandler returns normally; an exception passing through it would
        // leave this slot first.
        bool after = false;
        CallHandler([] { throw ondrel::EConvertError("Invalid argument to date encode"); });
        after = true;

        Thrower thrower;
        QEvent event(QEvent::User);
        // Delivery goes through the TApplication made in main(), which has to absorb the
        // exception. Since sendEvent() is synchronous, the second message is already recorded when
        // it returns.
        QCoreApplication::sendEvent(&thrower, &event);

        QVERIFY(after);
        QCOMPARE(shown.size(), 2u);
        for (const ShownMessage& message : shown) {
            QCOMPARE(message.kind, ShownMessage::ErrorBox);
            QCOMPARE(message.caption, QStringLiteral("Ondrel"));
        }
        QCOMPARE(shown[0].text, QStringLiteral("Invalid argument to date encode."));
        QCOMPARE(shown[1].text, QStringLiteral("'x' is not a valid integer value."));
    }

    // Byte 0x80 tells the encodings apart: it is the euro sign in Windows-1252 but a control
    // character in Latin-1. The euro sign, U+20AC, sorts after '.', so the text also gains a full
    // stop. Throwing std::runtime_error shows that the handler is not limited to the program's own
    // exception types.
    void errorTextIsWindows1252()
    {
        recordMessages();
        CallHandler([] { throw std::runtime_error("Cannot create file C:\\caf\xE9 \x80"); });
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].text, QStringLiteral("Cannot create file C:\\caf\u00E9 \u20AC."));
    }

    void realMessageDlg_data()
    {
        // The enums travel as plain int, a type QFETCH already knows, and are cast back where they
        // are used.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::newRow("error") << int(mtError) << "Error" << int(QMessageBox::Critical);
        QTest::newRow("information") << int(mtInformation) << "Information" << int(QMessageBox::Information);
    }

    // The real box appears, modal and centred, with one OK that is default and cancel.
    void realMessageDlg()
    {
        QFETCH(int, type);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        BoxSeen seen;
        closeNextBoxWithEscape(seen);
        // Blocks until the queued closer presses Escape. The result is still mrOk, because the
        // only button, OK, is also the escape button.
        QCOMPARE(MessageDlg(QStringLiteral("Error : Month must between 1..12 !!"), TMsgDlgType(type), mbOK, 0), mrOk);
        QCOMPARE(seen.caption, caption);
        QCOMPARE(seen.text, QStringLiteral("Error : Month must between 1..12 !!"));
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.buttons.size(), 1);
        QVERIFY(seen.okIsDefault);
        QVERIFY(seen.okIsEscape);
        QVERIFY(seen.centred);
    }

    // Follows the same path as defaultErrorHandler(), but with no message hook, so CallHandler
    // opens a real box and returns once the queued closer has dismissed it.
    void realDefaultErrorBox()
    {
        BoxSeen seen;
        closeNextBoxWithEscape(seen);
        CallHandler([] { throw ondrel::EConvertError("'20x0' is not a valid integer value"); });
        QCOMPARE(seen.caption, QStringLiteral("Ondrel"));
        QCOMPARE(seen.text, QStringLiteral("'20x0' is not a valid integer value."));
        QCOMPARE(int(seen.icon), int(QMessageBox::Critical));
        QCOMPARE(seen.buttons.size(), 1);
    }

    // The real shell path hands the target to the desktop unchanged.
    void shellOpen()
    {
        UrlRecorder recorder;
        // Qt picks the handler by URL scheme and calls the slot by its name, so "open" must match
        // the slot in UrlRecorder.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
        ShellOpen(QStringLiteral("https://www.tessary.example/ondrel/"));
        ShellOpen(QStringLiteral("mailto:ondrel@tessary.example"));
        // Unregistered before the comparison, because a failing QCOMPARE returns at once and would
        // leave Qt pointing at a destroyed recorder.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        // The extra parentheses keep the comma inside the braces from being read as a separator of
        // macro arguments.
        QCOMPARE(recorder.opened,
            (QList<QUrl> { QUrl(QStringLiteral("https://www.tessary.example/ondrel/")),
                QUrl(QStringLiteral("mailto:ondrel@tessary.example")) }));

        QStringList hooked;
        // From here on the target goes to the hook as the original string, with no desktop handler
        // registered any more for https.
        SetShellHook([&hooked](const QString& target) { hooked << target; });
        ShellOpen(QStringLiteral("https://www.tessary.example/"));
        QCOMPARE(hooked, QStringList { QStringLiteral("https://www.tessary.example/") });
    }

    void helpCommandGoesToTheHook()
    {
        Application()->SetHelpFile(QStringLiteral("/opt/ondrel/help.html"));
        QString file;
        int command = -1;
        // Starts at -1 because the expected value is 0; a hook that was never called would
        // otherwise pass the check.
        int data = -1;
        TApplication::SetHelpHook([&](const QString& f, int c, int d) {
            file = f;
            command = c;
            data = d;
        });
        Application()->HelpCommand(HELP_CONTENTS, 0);
        QCOMPARE(file, QStringLiteral("/opt/ondrel/help.html"));
        QCOMPARE(command, HELP_CONTENTS);
        QCOMPARE(data, 0);
    }

    // Without a hook the viewer opens, not modal, on the contents page of the compiled-in file; its
    // web links go to the shell and its own anchors stay in the viewer.
    void helpViewerShowsTheContents()
    {
        QCOMPARE(ProgramHelpFile(), QStringLiteral(":/help/ondrel.html"));
        // Set again here because the application object is shared by all tests, and
        // helpCommandGoesToTheHook() leaves a different path in it.
        Application()->SetHelpFile(ProgramHelpFile());
        Application()->HelpCommand(HELP_CONTENTS, 0);
        QWidget* viewer = HelpViewerWindow();
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(!viewer->isModal());
        auto* browser = viewer->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
        QVERIFY(browser);
        const QString page = browser->toPlainText();
        // The topics are looked up in the rendered text, so markup does not count. Each is passed
        // as the failure message, which names the missing one.
        for (const char* topic : { "Ondrel Help", "mm/yyyy", "is valid !!", "is EXPIRED !!", "Stop Random",
                 "Card List Generator", "carriage", "Credit cards" })
            QVERIFY2(page.contains(QLatin1String(topic)), topic);

        QStringList hooked;
        SetShellHook([&hooked](const QString& target) { hooked << target; });
        // Emitting the signal stands in for a mouse click and runs the viewer's connected slots
        // directly.
        emit browser->anchorClicked(QUrl(QStringLiteral("https://www.tessary.example/")));
        QCOMPARE(hooked, QStringList { QStringLiteral("https://www.tessary.example/") });
        emit browser->anchorClicked(QUrl(QStringLiteral("qrc:/help/ondrel.html#expiry")));
        // Still 1, the web link from before: the anchor inside the help file did not reach the
        // shell.
        QCOMPARE(hooked.size(), 1);

        // Asking again shows the same viewer.
        Application()->HelpCommand(HELP_CONTENTS, 0);
        QCOMPARE(HelpViewerWindow(), viewer);
    }

    // Each row is checked in both directions. Bytes such as 0xE9 equal their code points, while
    // 0x80, 0x85 and 0x9F map to U+20AC, U+2026 and U+0178. Byte 0x81 has no character in
    // Windows-1252 and passes through as U+0081, so it survives the trip back.
    void ansiRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("ansi");
        QTest::addColumn<QString>("unicode");
        QTest::newRow("ascii") << QByteArray("Card Number : 4111") << "Card Number : 4111";
        QTest::newRow("latin-1 range") << QByteArray("\xA9 caf\xE9") << QString::fromUtf8("\u00A9 caf\u00E9");
        QTest::newRow("windows-1252 range") << QByteArray("\x80\x85\x9F") << QString::fromUtf8("\u20AC\u2026\u0178");
        QTest::newRow("unassigned byte") << QByteArray("\x81") << QString(QChar(0x81));
    }

    void ansiRoundTrip()
    {
        QFETCH(QByteArray, ansi);
        QFETCH(QString, unicode);
        // The explicit length takes the byte count from the array instead of searching for a
        // terminating zero.
        const std::string bytes(ansi.constData(), static_cast<std::size_t>(ansi.size()));
        QCOMPARE(FromAnsi(bytes), unicode);
        QCOMPARE(ToAnsi(unicode), bytes);
    }

    void ansiUnmappableBecomesQuestionMark()
    {
        QCOMPARE(ToAnsi(QString::fromUtf8("a\u4E2Db\u2603")), std::string("a?b?"));
    }

    void processMessagesDispatchesWhatIsPending()
    {
        int ran = 0;
        QTimer::singleShot(0, [&ran] { ++ran; });
        // A queued call and a zero timer reach the event loop by different routes; a single
        // ProcessMessages() has to run both, giving 2.
        QMetaObject::invokeMethod(
            qApp, [&ran] { ++ran; }, Qt::QueuedConnection);
        TApplication::ProcessMessages();
        QCOMPARE(ran, 2);
    }

    void clipboardHoldsPlainText()
    {
        ClipboardSetText(QStringLiteral("4111111111111111"));
        QCOMPARE(ClipboardText(), QStringLiteral("4111111111111111"));
    }

    // The windows ask for faces this platform lacks; Initialize maps them to installed ones.
    void fontsAreSubstituted()
    {
        QFont sans(QStringLiteral("MS Sans Serif"));
        sans.setPixelSize(kWindowFontPixelSize);
        // fontconfig may add the foundry: "Nimbus Sans [urw]".
        QVERIFY(QFontInfo(sans).family().startsWith(QLatin1String("Nimbus Sans")));
        // QFontInfo reports the font actually matched, whereas QFont::family() returns the name
        // that was asked for. That is why the application font below still reads "MS Sans Serif".
        QVERIFY(QFontInfo(QFont(QStringLiteral("Times New Roman"))).family().startsWith(QLatin1String("Nimbus Roman")));
        QCOMPARE(QApplication::font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("example.tessary.ondrel"));
    }

    void noDisplayIsReported()
    {
        // qgetenv() gives a null array for an unset variable and an empty one for a variable set
        // to nothing, so the isNull() tests below restore either state exactly.
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        qunsetenv("QT_QPA_PLATFORM");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        // Both answers are stored and checked only after the environment is restored, since a
        // failing QVERIFY would return early and leave later tests with changed variables.
        const bool withNone = DisplayAvailable();
        qputenv("DISPLAY", ":5");
        const bool withX = DisplayAvailable();
        qunsetenv("DISPLAY");
        if (!platform.isNull())
            qputenv("QT_QPA_PLATFORM", platform);
        if (!display.isNull())
            qputenv("DISPLAY", display);
        if (!wayland.isNull())
            qputenv("WAYLAND_DISPLAY", wayland);
        QVERIFY(!withNone);
        QVERIFY(withX);
    }
};

// Written by hand because the tests need a TApplication as the application object, with the fonts
// set up by Initialize() and the title that the error boxes show as their caption.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.Initialize();
    app.SetTitle(QStringLiteral("Ondrel"));
    // Closing a box or the help viewer can close the last window, and the resulting quit request
    // could end an event loop that a later step depends on.
    app.setQuitOnLastWindowClosed(false);
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform.moc"
