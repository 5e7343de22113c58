#include "app/main_window.h"

#include <QCloseEvent>

namespace sorvane {

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (close_handler_)
        close_handler_();
    event->accept();
}

namespace {
int floor_div(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
}  // namespace

QPoint centred_position(int screen_w, int screen_h, int window_w, int window_h)
{
    return {floor_div(screen_w - window_w, 2), floor_div(screen_h - window_h, 2)};
}

}  // namespace sorvane
