// The help viewer: shows the program's HTML help file in a window of its own.
#pragma once

#include <QString>

namespace ondrel::ui {

// Shows the contents page of the help file (raising the viewer if it is already open).
void ShowHelpContents(const QString& helpFile);

} // namespace ondrel::ui
