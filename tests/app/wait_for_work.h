#pragma once

#include "app/main_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace sorvane::testing {

// Turns the event loop until the window's long work (a load, noise, a
// filter application) has been committed, has failed or was dropped, so
// that the test reads the state the action left. False when it is still
// running after `timeout_ms`.
inline bool wait_for_work(MainWindow& window, int timeout_ms = 120000)
{
    const BackgroundWork& work = window.controller().work();
    const QDeadlineTimer deadline(timeout_ms);
    // Waiting for events, not polling for them (a benchmark's CPU time is
    // then the window's): the work's end is an event, and the timer wakes
    // the loop to look at the deadline.
    QTimer wake;
    wake.start(10);
    while (work.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // What the commit posted (a redraw, a playback that follows).
    QCoreApplication::processEvents();
    return !work.busy();
}

}  // namespace sorvane::testing
