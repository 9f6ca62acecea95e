// The help viewer: shows the program's HTML help file in a window of its own.
#pragma once

#include <QString>

class QWidget;

namespace ondrel::ui {

// The help file start-up fixes: the installed copy beside the program
// (<program dir>/../share/ondrel/ondrel.html) when there is one, else the copy compiled in.
QString ProgramHelpFile();

// Shows the contents page of the help file (raising the viewer if it is already open). The viewer
// is not modal; links to web and mail addresses go to the shell.
void ShowHelpContents(const QString& helpFile);

// The viewer window while it is open, for tests; null otherwise.
QWidget* HelpViewerWindow();

} // namespace ondrel::ui
