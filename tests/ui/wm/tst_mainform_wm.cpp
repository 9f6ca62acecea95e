// The main window's exit checks on a real X server with a window manager: the real message boxes
// take the window's activation and the window manager gives it back once they close, which the
// headless platform does not do. Keys are typed through the X server (xdotool) as a user types
// them. Run by run_with_wm.sh, which starts the server and the window manager or skips.
#include "Application.h"
#include "Dialogs.h"
#include "uUtama.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace ondrel::ui;

class TestMainFormWm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TMainForm> form;
    QStringList boxes; // the texts of the real boxes shown, in order
    QTimer closer;
    QPointer<QMessageBox> keyed; // the box its key was sent to
    QElapsedTimer keyedFor;
    QElapsedTimer pressedFor; // since Enter was last pressed for that box

    // Sends keys or text through the X server to the window that has the X focus.
    static bool xdotool(const QStringList& arguments)
    {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }
    static bool press(const char* key) { return xdotool({ QStringLiteral("key"), QLatin1String(key) }); }
    static bool type(const QString& text)
    {
        return xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text });
    }

    // Each real box is noted and closed by pressing Enter on the X server once the window manager
    // has given it the focus (again a second later if a key came too early); one that its key does
    // not close within five seconds is closed directly, so that no test ever hangs on it.
    void closeBoxes()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box != keyed) {
            keyed = box;
            keyedFor.start();
            pressedFor.invalidate();
            boxes << box->text();
        }
        if (keyedFor.elapsed() > 5000) {
            boxes << QStringLiteral("(box not closed by its key)");
            box->done(QMessageBox::Ok);
        } else if (box->isActiveWindow() && (!pressedFor.isValid() || pressedFor.elapsed() > 1000)) {
            pressedFor.start();
            press("Return");
        }
    }

    void focusExpiry()
    {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->eCardExpire->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(form->eCardExpire->hasFocus());
    }

    // Types into the edit that has the focus, replacing its text.
    void retype(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        if (text.isEmpty())
            QVERIFY(press("BackSpace"));
        else
            QVERIFY(type(text));
        QTRY_COMPARE(edit->text(), text);
    }

    // The box has gone and the window manager has made the main window active again.
    void waitForWindowBack(QWidget* focus)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(form->isActiveWindow(), 5000);
        QTRY_COMPARE(QApplication::focusWidget(), focus);
    }

private slots:
    void initTestCase()
    {
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, &TestMainFormWm::closeBoxes);
    }

    void init()
    {
        SetMessageHook(nullptr);
        boxes.clear();
        form = std::make_unique<TMainForm>();
        MainForm = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        closer.start();
    }

    void cleanup()
    {
        closer.stop();
        MainForm = nullptr;
        form.reset();
    }

    // Every leave of the expiry edit is checked, also the first one after its own error put the
    // focus back; the number edit that Tab passed through meanwhile is not left.
    void expiryCheckedAgainAfterItsError()
    {
        const QString month = QStringLiteral("Error : Month must between 1..12 !!");
        const QString format = QStringLiteral("Error : Must be in mm/yyyy format !!");
        form->eCardNumber->setText(QStringLiteral("  "));
        focusExpiry();

        QStringList expected;
        const struct
        {
            const char* typed;
            QString box;
        } wrong[] = { { "13/2030", month }, { "14/2030", month }, { "", format }, { "00/2030", month } };
        for (const auto& leave : wrong) {
            retype(form->eCardExpire, QLatin1String(leave.typed));
            QVERIFY(press("Tab"));
            expected << leave.box;
            QTRY_COMPARE_WITH_TIMEOUT(boxes, expected, 5000);
            waitForWindowBack(form->eCardExpire);
            QVERIFY(form->eCardExpire->text().isEmpty());
        }
        QCOMPARE(form->eCardNumber->text(), QStringLiteral("  "));

        // A good month passes, and the focus moves on.
        retype(form->eCardExpire, QStringLiteral("12/2030"));
        QVERIFY(press("Tab"));
        QTRY_COMPARE(QApplication::focusWidget(), form->eCardNumber);
        QTest::qWait(300);
        QCOMPARE(boxes, expected);
        QCOMPARE(form->eCardExpire->text(), QStringLiteral("12/2030"));
    }

    // After the default error box of a conversion error the focus is where Tab took it, in the
    // number edit; leaving that edit runs its check.
    void numberEditCheckedAfterTheErrorBox()
    {
        form->eCardNumber->setText(QStringLiteral("  "));
        focusExpiry();
        retype(form->eCardExpire, QStringLiteral("ab/2030"));
        QVERIFY(press("Tab"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes, QStringList { QStringLiteral("'ab' is not a valid integer value.") }, 5000);
        waitForWindowBack(form->eCardNumber);
        QCOMPARE(form->eCardExpire->text(), QStringLiteral("ab/2030"));
        QVERIFY(press("Tab"));
        QTRY_COMPARE(form->eCardNumber->text(), QStringLiteral("0"));
        QCOMPARE(boxes.size(), 1);
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.Initialize();
    app.SetTitle(QStringLiteral("Ondrel"));
    TestMainFormWm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainform_wm.moc"
