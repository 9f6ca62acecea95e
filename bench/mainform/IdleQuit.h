// Shared by the two start-up probes: ends the loop once the window is on the screen and the loop
// has nothing left to do, so both programs are timed to the same point.
#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

inline void QuitWhenShownAndIdle(QWidget* window)
{
    // A zero timer fires only when the loop has run out of pending events; keep waiting until the
    // window system has exposed the window.
    auto* poll = new QTimer(window);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, window, [window] {
        if (window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed())
            QCoreApplication::quit();
    });
    poll->start();
}
