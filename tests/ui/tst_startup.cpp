// RunProgram, the program's start-up: the main window it makes is deleted and the global MainForm
// cleared on every way out, also when an error leaves the start-up half way.
#include "Startup.h"
#include "uUtama.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

// RunProgram makes its own application object, so this test program has none of its own.
int runWith(const std::function<void()>& beforeRun)
{
    char name[] = "tst_startup";
    char* argv[] = { name, nullptr };
    return ondrel::ui::RunProgram(1, argv, beforeRun);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorBeforeTheLoopLeavesNoWindowBehind();
    void closingTheWindowEndsTheRun();
};

void TestStartup::errorBeforeTheLoopLeavesNoWindowBehind()
{
    QPointer<QWidget> window;
    bool thrown = false;
    try {
        runWith([&window] {
            window = MainForm;
            throw std::runtime_error("start-up failed");
        });
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    QVERIFY(thrown);
    QVERIFY(window.isNull()); // deleted, not leaked
    QCOMPARE(MainForm, nullptr);

    // A second start after the failed one finds nothing left over and runs normally.
    const int exitCode = runWith([] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); }); });
    QCOMPARE(exitCode, 3);
    QCOMPARE(MainForm, nullptr);
}

void TestStartup::closingTheWindowEndsTheRun()
{
    QPointer<QWidget> window;
    const int exitCode = runWith([&window] {
        window = MainForm;
        QTimer::singleShot(0, MainForm, [] { MainForm->close(); });
    });
    QCOMPARE(exitCode, 0);
    QVERIFY(window.isNull());
    QCOMPARE(MainForm, nullptr);
}

QTEST_APPLESS_MAIN(TestStartup)
#include "tst_startup.moc"
