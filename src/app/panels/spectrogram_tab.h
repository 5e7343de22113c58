#pragma once

#include "base/sample_buffer.h"
#include "dsp/spectrogram.h"
#include "figures/spectrogram_figure.h"
#include "session/session.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <list>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QTimer;

namespace sorvane {

class Controller;
class Figure;
class PlaybackMarks;

// The "Spectrogram" tab: the clean recording, the working signal and the
// filtered result as panes of one figure sharing time and frequency, or one
// of them, with the transform's and the picture's settings above it.
//
// Each pane is computed on a thread of its own for the time range shown, at
// one column per pixel of the plot's width, and drawn when it arrives; the
// window never waits. Only what changed is computed again: a new filtered
// result recomputes the filtered pane alone (signals are immutable, so the
// same buffer means the same pane), a zoom or a pan recomputes the panes
// for the new range, a change of the colours, the dB range or the panes
// shown recomputes nothing. A job superseded before it ends is stopped and
// dropped; the tab waits for its threads when it is destroyed.
//
// In the window the tab is bound to the controller: it shows the session's
// signals with the session's choices (a change of the controls is a change
// of the session, saved with the project), shares the time plots' view
// (Controller::time_view), marks the segment and, while anything plays, the
// playhead, and gives "Save All Plots" the whole recording.
class SpectrogramTab final : public QWidget {
    Q_OBJECT
public:
    using Panes = SpectrogramPanes;

    // On its own: the caller shows the signals and sets the choices.
    explicit SpectrogramTab(QWidget* parent = nullptr);
    explicit SpectrogramTab(Controller& controller, QWidget* parent = nullptr);
    ~SpectrogramTab() override;

    // The signals to show (any may be null, an absent pane is drawn empty)
    // at `sample_rate` Hz. Panes whose buffer is the one already shown are
    // kept as they are.
    void show_signals(SampleBuffer clean, SampleBuffer working, SampleBuffer filtered, int sample_rate);

    // The student's choices.
    void set_settings(const SpectrogramSettings& settings);
    void set_look(const SpectrogramLook& look);
    void set_panes(Panes panes);
    [[nodiscard]] const SpectrogramSettings& settings() const { return settings_; }
    [[nodiscard]] const SpectrogramLook& look() const { return look_; }
    [[nodiscard]] Panes panes() const { return panes_; }

    // The time axis follows another plot's view (seconds), and the marks of
    // the playback.
    void set_time_view(double from_s, double to_s);
    void set_playhead(std::optional<double> t_s);
    void set_segment(std::optional<std::pair<double, double>> span_s);

    [[nodiscard]] Figure* figure() const { return figure_; }
    // The figure "Save All Plots" writes: the whole recording in the
    // default view, every pane computed at once at full length (the panes on
    // screen hold only the range shown, and may still be computing). Empty
    // without signals.
    [[nodiscard]] Figure* exported_figure();
    // True while any pane is being computed.
    [[nodiscard]] bool computing() const;
    // How many pane computations have been started since the tab was made,
    // per pane (clean, working, filtered): what a change cost.
    [[nodiscard]] std::array<int, 3> computations() const { return started_; }

signals:
    // The user zoomed or panned the time axis here.
    void time_view_changed(double from_s, double to_s);
    // Every pane asked for has arrived and is drawn.
    void panes_ready();

private:
    struct Pane {
        SampleBuffer signal;
        std::shared_ptr<const Spectrogram> data;
        std::uint64_t job = 0;      // the newest job; a result of an older one is dropped
        std::jthread worker;
        std::shared_ptr<std::atomic<bool>> done;   // set by the worker as it ends
        // What data was computed for, so that an unchanged view is not recomputed.
        double from_s = 0.0;
        double to_s = 0.0;
        std::size_t columns = 0;
    };

    void build_controls();
    void bind_to_controller();
    void show_changes(const Changes& changes);
    // The session's choices into the tab (bound only).
    void show_choices();
    void move_playhead();
    void read_controls();
    void redraw();
    void compute(std::size_t pane);
    void compute_visible();
    void deliver(std::size_t pane, std::uint64_t job, std::shared_ptr<const Spectrogram> data);
    void attach_marks();
    [[nodiscard]] std::vector<std::size_t> shown_panes() const;
    [[nodiscard]] std::pair<double, double> view_range() const;
    [[nodiscard]] std::size_t column_budget() const;
    [[nodiscard]] double duration_s() const;

    Controller* controller_ = nullptr;   // null on its own
    Figure* figure_ = nullptr;
    Figure* export_figure_ = nullptr;
    // The full-length panes of the last export, kept while their signal
    // and the settings stay (a second save computes nothing).
    struct Exported {
        SampleBuffer signal;
        SpectrogramSettings settings;
        std::size_t columns = 0;
        std::shared_ptr<const Spectrogram> data;
    };
    std::array<Exported, 3> exported_;
    QTimer* playhead_timer_ = nullptr;
    QComboBox* window_box_ = nullptr;
    QDoubleSpinBox* beta_box_ = nullptr;
    QComboBox* size_box_ = nullptr;
    QDoubleSpinBox* overlap_box_ = nullptr;
    QComboBox* scaling_box_ = nullptr;
    QComboBox* scale_box_ = nullptr;
    QComboBox* colours_box_ = nullptr;
    QDoubleSpinBox* range_box_ = nullptr;
    QComboBox* panes_box_ = nullptr;
    QTimer* view_timer_ = nullptr;
    std::vector<std::unique_ptr<PlaybackMarks>> marks_;
    std::optional<double> playhead_s_;
    std::optional<std::pair<double, double>> segment_s_;

    // Threads of superseded jobs, left to end by themselves, joined when
    // done or when the tab goes.
    struct Retired {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Retired> retired_;
    std::array<Pane, 3> panes_data_;
    std::array<int, 3> started_{};
    std::uint64_t next_job_ = 0;
    int sample_rate_ = 0;
    SpectrogramSettings settings_;
    SpectrogramLook look_;
    Panes panes_ = Panes::all;
    bool updating_controls_ = false;
    std::pair<double, double> told_{0.0, 0.0};   // the view last set or announced
};

}  // namespace sorvane
