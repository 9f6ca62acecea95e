// The reference for start-up: a bare Qt window of the main window's size, shown, then the loop
// ends once it is idle.
#include "IdleQuit.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(290, 266);
    window.show();
    QuitWhenShownAndIdle(&window);
    return application.exec();
}
