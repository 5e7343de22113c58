#pragma once

#include <QMainWindow>

#include <functional>

namespace sorvane {

// The main window: hands the window manager's close request to the
// application's close handler.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

    void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> close_handler_;
};

// Places a window_w x window_h window centred on a screen_w x screen_h screen,
// rounding the offsets down (towards minus infinity); negative offsets stay.
[[nodiscard]] QPoint centred_position(int screen_w, int screen_h, int window_w, int window_h);

}  // namespace sorvane
