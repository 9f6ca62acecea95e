#include "Startup.h"

#include "Application.h"
#include "HelpViewer.h"
#include "uUtama.h"

#include <memory>

namespace ondrel::ui {

int RunProgram(int argc, char** argv, const std::function<void()>& beforeRun)
{
    TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Ondrel"));
    application.SetHelpFile(ProgramHelpFile());
    application.CreateForm(MainForm);
    const std::unique_ptr<TMainForm> mainForm(MainForm);
    if (beforeRun)
        beforeRun();
    const int exitCode = application.Run();
    MainForm = nullptr;
    return exitCode;
}

} // namespace ondrel::ui
