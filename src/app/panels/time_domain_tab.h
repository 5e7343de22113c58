#pragma once

#include "core/session.h"

#include <QWidget>

namespace sorvane {

class Figure;
class MainWindow;

// The "Time Domain" tab: the working signal and the filtered result over
// their full duration.
class TimeDomainTab final : public QWidget {
    Q_OBJECT
public:
    explicit TimeDomainTab(MainWindow& window, QWidget* parent = nullptr);

    // Clears the figure and draws it anew from the session; a failure
    // propagates to the calling action.
    void plot_time_domain();

    [[nodiscard]] Figure* figure() const { return time_fig_; }

public slots:
    void show_changes(const sorvane::Changes& changes);

private:
    MainWindow& window_;
    Figure* time_fig_ = nullptr;
};

}  // namespace sorvane
