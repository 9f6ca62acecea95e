// Start-up: the application object with its title and help file, the main window, the loop.
#include "Application.h"
#include "HelpViewer.h"
#include "uUtama.h"

#include <memory>

int main(int argc, char** argv)
{
    if (!ondrel::ui::DisplayAvailable())
        return 1;
    ondrel::ui::TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Ondrel"));
    application.SetHelpFile(ondrel::ui::ProgramHelpFile());
    application.CreateForm(MainForm);
    const std::unique_ptr<TMainForm> mainForm(MainForm);
    const int exitCode = application.Run();
    MainForm = nullptr;
    return exitCode;
}
