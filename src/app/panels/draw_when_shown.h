#pragma once

#include <QWidget>

#include <functional>
#include <utility>

namespace sorvane {

// The drawing of a tab that need not happen while the tab is hidden: a
// request made while it is hidden is kept (a newer one replaces it) and made
// when the tab shows or when its figure is asked for (a save or an export of
// a hidden tab), so that changes made behind another tab cost nothing until
// they are seen.
class DrawWhenShown {
public:
    explicit DrawWhenShown(const QWidget& tab) : tab_(tab) {}

    // Draws now if the tab is shown, else keeps `draw` for later.
    void request(std::function<void()> draw)
    {
        if (tab_.isVisible()) {
            pending_ = nullptr;
            draw();
        } else {
            pending_ = std::move(draw);
        }
    }

    // Forgets the kept request (a drawing made since supersedes it).
    void cancel() { pending_ = nullptr; }

    // Makes the kept request, if any (from showEvent, and before the figure
    // is handed out).
    void flush()
    {
        if (pending_)
            std::exchange(pending_, nullptr)();
    }

private:
    const QWidget& tab_;
    std::function<void()> pending_;
};

}  // namespace sorvane
