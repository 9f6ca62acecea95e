// The program's start-up step for step as app/main.cpp does it, then, once the window system has
// put the main window on the screen, a close of that window as the user's close box would do.
// The Wayland check runs it under a headless compositor: it must show the window and end with 0.
#include "Application.h"
#include "HelpViewer.h"
#include "uUtama.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    ondrel::ui::TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Ondrel"));
    application.SetHelpFile(ondrel::ui::ProgramHelpFile());
    application.CreateForm(MainForm);
    const std::unique_ptr<TMainForm> mainForm(MainForm);

    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QWindow* window = MainForm->windowHandle();
        if (!shown && MainForm->isVisible() && window && window->isExposed()) {
            shown = true;
            poll.stop();
            MainForm->close();
        }
    });
    poll.start();
    // A compositor that never shows the window must not hang the check.
    QTimer::singleShot(20000, &application, [] { QCoreApplication::exit(3); });

    const int exitCode = application.Run();
    MainForm = nullptr;
    std::printf("platform %s: main window %s, loop ended with %d\n", qPrintable(QGuiApplication::platformName()),
        shown ? "shown and closed" : "never shown", exitCode);
    return shown ? exitCode : 1;
}
