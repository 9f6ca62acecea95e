// The program's own start-up, then, once the window system has put the main window on the screen,
// a close of that window as the user's close box would do. The Wayland check runs it under a
// headless compositor: it must show the window and end with 0.
#include "Startup.h"
#include "uUtama.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    bool shown = false;
    QString platform;
    const int exitCode = ondrel::ui::RunProgram(argc, argv, [&] {
        platform = QGuiApplication::platformName();
        auto* poll = new QTimer(MainForm); // goes with the window
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [&shown, poll] {
            const QWindow* window = MainForm->windowHandle();
            if (!shown && MainForm->isVisible() && window && window->isExposed()) {
                shown = true;
                poll->stop();
                MainForm->close();
            }
        });
        poll->start();
        // A compositor that never shows the window must not hang the check.
        QTimer::singleShot(20000, QCoreApplication::instance(), [] { QCoreApplication::exit(3); });
    });
    std::printf("platform %s: main window %s, loop ended with %d\n", qPrintable(platform),
        shown ? "shown and closed" : "never shown", exitCode);
    return shown ? exitCode : 1;
}
