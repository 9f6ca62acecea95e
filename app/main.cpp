// Start-up: the application object with its title and help file, the main window, the loop.
#include "Application.h"
#include "Startup.h"

int main(int argc, char** argv)
{
    if (!ondrel::ui::DisplayAvailable())
        return 1;
    return ondrel::ui::RunProgram(argc, argv);
}
