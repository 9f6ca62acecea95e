#include "Startup.h"

#include "Application.h"
#include "HelpViewer.h"
#include "uUtama.h"

#include <memory>

namespace ondrel::ui {

namespace {

// Owns the main window for one run and clears the global MainForm however the run ends: returned,
// or left by an error from the window's making, from `beforeRun` or from the loop. Nothing can then
// reach a deleted window through MainForm.
class TMainFormOwner
{
public:
    TMainFormOwner() = default;
    ~TMainFormOwner()
    {
        const std::unique_ptr<TMainForm> form(MainForm);
        MainForm = nullptr;
    }
    TMainFormOwner(const TMainFormOwner&) = delete;
    TMainFormOwner& operator=(const TMainFormOwner&) = delete;
};

} // namespace

int RunProgram(int argc, char** argv, const std::function<void()>& beforeRun)
{
    TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Ondrel"));
    application.SetHelpFile(ProgramHelpFile());
    // Made before the window, so it is gone again before the application object.
    const TMainFormOwner owner;
    application.CreateForm(MainForm);
    if (beforeRun)
        beforeRun();
    return application.Run();
}

} // namespace ondrel::ui
