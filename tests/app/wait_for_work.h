#pragma once

#include "app/main_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace sorvane::testing {

// Turns the event loop until the window's long work (a load, noise, a
// filter application) has been committed, has failed or was dropped, so
// that the test reads the state the action left. False when it is still
// running after `timeout_ms`.
inline bool wait_for_work(MainWindow& window, int timeout_ms = 120000)
{
    const BackgroundWork& work = window.controller().work();
    const QDeadlineTimer deadline(timeout_ms);
    while (work.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // What the commit posted (a redraw, a playback that follows).
    QCoreApplication::processEvents();
    return !work.busy();
}

}  // namespace sorvane::testing
