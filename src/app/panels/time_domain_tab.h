#pragma once

#include "session/session.h"

#include <QPointF>
#include <QWidget>

#include <memory>

class QTimer;

namespace sorvane {

class Figure;
class Controller;
class PlaybackMarks;

// The "Time Domain" tab: the working signal and the filtered result over
// their full duration, with the marks of the playback.
//
// On the waveform a click (press and release without moving) sets the start
// point of the next playback; Shift+drag selects a segment, which sets the
// start point and the playback duration; a plain drag still pans and the
// right button still zooms to a box. While anything plays a playhead line
// moves across the plot, about 30 times a second.
class TimeDomainTab final : public QWidget {
    Q_OBJECT
public:
    explicit TimeDomainTab(Controller& controller, QWidget* parent = nullptr);
    ~TimeDomainTab() override;

    // Clears the figure and draws it anew from the session; a failure
    // propagates to the calling action.
    void plot_time_domain();

    [[nodiscard]] Figure* figure() const { return time_fig_; }
    [[nodiscard]] const PlaybackMarks& marks() const { return *marks_; }

    // What a click and a Shift+drag at those times (seconds) do.
    void choose_start(double t_s);
    void choose_segment(double from_s, double to_s);

private slots:
    void show_changes(const sorvane::Changes& changes);
    // Moves the playhead while the sound plays, hides it after.
    void follow_playback(bool playing);
    // The start point and segment marks, from the player's choices.
    void show_choices();
    // Another time plot was zoomed or panned (Controller::time_view).
    void follow_time_view(double from_s, double to_s);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void move_playhead();
    [[nodiscard]] double time_at(const QPointF& pos) const;
    [[nodiscard]] bool over_plot(const QPointF& pos) const;
    [[nodiscard]] double duration_s() const;

    Controller& controller_;
    Figure* time_fig_ = nullptr;
    std::unique_ptr<PlaybackMarks> marks_;
    QTimer* playhead_timer_ = nullptr;
    // A left press on the plot: where, and whether it selects (Shift).
    bool pressed_ = false;
    bool selecting_ = false;
    QPointF press_pos_;
};

}  // namespace sorvane
