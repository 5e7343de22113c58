#include "app/panels/time_domain_tab.h"

#include "app/controller.h"
#include "app/panels/applied_filter.h"
#include "app/panels/playback_view.h"
#include "app/player.h"
#include "dsp/curve_index.h"
#include "dsp/signal_difference.h"
#include "figures/figure.h"
#include "figures/figure_builders.h"
#include "figures/playback_marks.h"

#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

// A press and release closer than this (pixels) is a click, not a drag.
constexpr double click_slop_px = 4.0;
constexpr int playhead_interval_ms = 33;   // about 30 frames a second

}  // namespace

TimeDomainTab::TimeDomainTab(Controller& controller, QWidget* parent) : QWidget(parent), controller_(controller)
{
    // After a long change the waveforms' indexes and their difference are
    // the worker's: an hour of audio is drawn from them at once.
    controller_.add_preparation([](const Session& next, Progress& progress) {
        const SessionState& s = next.state();
        for (const SampleBuffer& signal : {s.working_signal, s.filtered_audio}) {
            progress.check();
            (void)curve_index(signal);
        }
        if (s.working_signal && s.filtered_audio)
            (void)kept_max_abs_difference(s.working_signal, s.filtered_audio);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    time_fig_ = new Figure(this);
    time_fig_->setObjectName(QStringLiteral("time_fig"));
    layout->addWidget(time_fig_);
    marks_ = std::make_unique<PlaybackMarks>(*time_fig_);
    time_fig_->installEventFilter(this);

    playhead_timer_ = new QTimer(this);
    playhead_timer_->setInterval(playhead_interval_ms);
    connect(playhead_timer_, &QTimer::timeout, this, &TimeDomainTab::move_playhead);

    connect(&controller_, &Controller::changed, this, &TimeDomainTab::show_changes);
    connect(&controller_, &Controller::time_view_changed, this, &TimeDomainTab::follow_time_view);
    connect(&controller_.player(), &Player::playing_changed, this, &TimeDomainTab::follow_playback);

    controller_.add_exported_figure("time_domain", [this] { return time_fig_; });
}

TimeDomainTab::~TimeDomainTab() = default;

void TimeDomainTab::plot_time_domain()
{
    time_fig_->clear_figure();
    const SessionState& s = controller_.state();
    if (!s.working_signal)
        return;
    draw_waveform(*time_fig_, {s.working_signal, s.filtered_audio, s.sample_rate.value_or(0), s.has_noise,
                               s.noise_info, filtered_by_unstable_filter(s)});
    // The view the other time plots show; from now on a zoom or pan here
    // is theirs too.
    QCPAxis* time_axis = time_fig_->axisRect(0)->axis(QCPAxis::atBottom);
    if (const auto& view = controller_.time_view(); view && view->second <= duration_s() + 1e-9)
        time_axis->setRange(view->first, view->second);
    connect(time_axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) { controller_.set_time_view(range.lower, range.upper); });
    marks_->attach();
    marks_->repaint();
}

void TimeDomainTab::show_changes(const Changes& changes)
{
    if (changes.working_signal || changes.filtered_result)
        controller_.redraw([this] { plot_time_domain(); });
    if (changes.playback || changes.recording)
        show_choices();
}

double TimeDomainTab::duration_s() const
{
    return working_duration_s(controller_.state());
}

void TimeDomainTab::follow_time_view(double from_s, double to_s)
{
    if (time_fig_->axisRectCount() == 0)
        return;
    QCPAxis* time_axis = time_fig_->axisRect(0)->axis(QCPAxis::atBottom);
    if (time_axis->range().lower == from_s && time_axis->range().upper == to_s)
        return;
    time_axis->setRange(from_s, to_s);
    time_fig_->replot(QCustomPlot::rpQueuedReplot);
}

void TimeDomainTab::choose_start(double t_s)
{
    const SessionState& s = controller_.state();
    if (!s.working_signal || !s.sample_rate)
        return;
    controller_.player().set_start(std::clamp(t_s, 0.0, duration_s()));
}

void TimeDomainTab::choose_segment(double from_s, double to_s)
{
    const SessionState& s = controller_.state();
    if (!s.working_signal || !s.sample_rate)
        return;
    const double total = duration_s();
    from_s = std::clamp(from_s, 0.0, total);
    to_s = std::clamp(to_s, 0.0, total);
    if (from_s > to_s)
        std::swap(from_s, to_s);
    controller_.player().set_segment(from_s, to_s);
}

// The start point, and the part of the recording the next playback plays
// when it ends before the recording does (a segment chosen with Shift+drag,
// or a duration shorter than what follows the start).
void TimeDomainTab::show_choices()
{
    const SessionState& s = controller_.state();
    marks_->set_start(shown_start(s));
    marks_->set_segment(shown_segment(s));
    marks_->repaint();
}

void TimeDomainTab::follow_playback(bool playing)
{
    if (playing) {
        playhead_timer_->start();
        move_playhead();
    } else {
        playhead_timer_->stop();
        marks_->set_playhead(std::nullopt);
        marks_->repaint();
    }
}

void TimeDomainTab::move_playhead()
{
    const std::optional<double> t_s = playhead_seconds(controller_);
    if (t_s == marks_->playhead())
        return;
    marks_->set_playhead(t_s);
    marks_->repaint();
}

bool TimeDomainTab::over_plot(const QPointF& pos) const
{
    return time_fig_->axisRectCount() > 0 && time_fig_->axisRect(0)->rect().contains(pos.toPoint());
}

double TimeDomainTab::time_at(const QPointF& pos) const
{
    return time_fig_->axisRect(0)->axis(QCPAxis::atBottom)->pixelToCoord(pos.x());
}

// Sees the figure's mouse events first. A plain left press goes on to the
// figure (which pans on a drag); a Shift+left press, and the drag and
// release after it, are kept from it, so selecting never pans.
bool TimeDomainTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != time_fig_)
        return QWidget::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF pos = mouse->position();

    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton || !over_plot(pos) || !controller_.session().has_recording())
            return false;
        pressed_ = true;
        press_pos_ = pos;
        selecting_ = mouse->modifiers().testFlag(Qt::ShiftModifier);
        return selecting_;
    }
    if (!pressed_)
        return false;
    const bool moved = std::abs(pos.x() - press_pos_.x()) >= click_slop_px ||
                       std::abs(pos.y() - press_pos_.y()) >= click_slop_px;
    if (type == QEvent::MouseMove) {
        if (selecting_ && moved) {
            marks_->set_segment(std::pair{time_at(press_pos_), time_at(pos)});
            marks_->repaint();
        }
        return selecting_;
    }
    if (mouse->button() != Qt::LeftButton)
        return selecting_;
    pressed_ = false;
    if (selecting_ && moved)
        choose_segment(time_at(press_pos_), time_at(pos));
    else if (!moved)
        choose_start(time_at(press_pos_));
    const bool kept = selecting_;
    selecting_ = false;
    return kept;
}

}  // namespace sorvane
