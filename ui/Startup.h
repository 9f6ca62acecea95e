// The program's start-up: the application object with its title and help file, the main window,
// the message loop. The program, the start-up benchmark and the Wayland check all start through it,
// so they run exactly what a user starts.
#pragma once

#include <functional>

namespace ondrel::ui {

// Runs the program and returns its exit code. `beforeRun`, when given, is called once the main
// window (MainForm) exists and before the loop starts. However it ends, by return or by an error,
// the main window is deleted and MainForm is null again.
int RunProgram(int argc, char** argv, const std::function<void()>& beforeRun = {});

} // namespace ondrel::ui
