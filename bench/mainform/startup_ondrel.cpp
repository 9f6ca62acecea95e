// The program's own start-up, step for step as app/main.cpp does it, ending once the main window
// is shown and the loop is idle.
#include "Application.h"
#include "HelpViewer.h"
#include "IdleQuit.h"
#include "uUtama.h"

#include <memory>

int main(int argc, char** argv)
{
    ondrel::ui::TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Ondrel"));
    application.SetHelpFile(ondrel::ui::ProgramHelpFile());
    application.CreateForm(MainForm);
    const std::unique_ptr<TMainForm> mainForm(MainForm);
    QuitWhenShownAndIdle(MainForm);
    const int exitCode = application.Run();
    MainForm = nullptr;
    return exitCode;
}
