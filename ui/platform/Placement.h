// Where windows appear: the program's windows and boxes are placed in the centre of the screen.
#pragma once

class QWidget;

namespace ondrel::ui {

// Moves the window, frame included, to the centre of the work area of the screen it is on.
void CenterOnScreen(QWidget* window);

} // namespace ondrel::ui
