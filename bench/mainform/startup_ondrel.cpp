// The program's own start-up, ending once the main window is shown and the loop is idle.
#include "IdleQuit.h"
#include "Startup.h"
#include "uUtama.h"

int main(int argc, char** argv)
{
    return ondrel::ui::RunProgram(argc, argv, [] { QuitWhenShownAndIdle(MainForm); });
}
