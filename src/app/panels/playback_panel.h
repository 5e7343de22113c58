#pragma once

#include "playback/audio_output.h"
#include "media/playback_plan.h"
#include "base/sample_buffer.h"

#include <QGroupBox>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace sorvane {

class MainWindow;
struct Changes;

// The "Playback" group: plays the working signal or the filtered result for
// the entered number of seconds from the start point (the beginning unless
// one was chosen on the waveform), and stops it. The end-of-playback timer
// announces the end of the latest playback only.
//
// Listening goes through the live player: while something plays, the A/B/C
// buttons (keys 1, 2, 3) switch between the clean recording, the working
// signal and the filtered result at the same position, crossfaded; "Loop"
// repeats the segment until stopped; a new working signal or filtered result
// from the session is handed to the player at once, so a change of H or of
// the noise is heard from where the sound is.
class PlaybackPanel final : public QGroupBox {
    Q_OBJECT
public:
    PlaybackPanel(MainWindow& window, QWidget* parent);
    ~PlaybackPanel() override;

    void play_original();
    void play_filtered();
    void stop_audio();
    // Stops a sound that plays, or else runs `play` (the Space keys).
    void play_or_stop(void (PlaybackPanel::*play)());
    // For shutdown: silence without the status and dialogs of stop_audio.
    void stop_output_for_shutdown();

    // A, B, C: switches what sounds at the same position; with nothing
    // playing, starts a playback of that source.
    void select_source(Source source);
    void set_looping(bool on);
    void set_match_loudness(bool on);
    [[nodiscard]] bool is_looping() const;
    [[nodiscard]] bool matches_loudness() const;

    // Where the next playback starts, in frames of the recording (0 after a
    // load). A segment also sets the duration entry to its length.
    void set_start_point(std::size_t frame);
    void set_segment(std::size_t start_frame, std::size_t end_frame);
    [[nodiscard]] std::size_t start_point() const { return start_frame_; }

    // From the start of a playback until its end notice or a stop: the
    // output's own state, and the pending notice, since an output may take
    // the whole segment long before it has been heard (a buffering or null
    // device). No flag of its own to keep in step.
    [[nodiscard]] bool is_playing() const;

    // The frame the sound is at while the output sounds; none otherwise.
    [[nodiscard]] std::optional<std::size_t> playhead() const;
    [[nodiscard]] const AudioOutput& output() const { return audio_output_; }
    // The duration entry's text, as typed, and a duration written into it.
    [[nodiscard]] QString playback_duration_text() const;
    void set_playback_duration(double seconds);

    [[nodiscard]] QPushButton* play_original_button() const { return play_original_button_; }
    [[nodiscard]] QPushButton* play_filtered_button() const { return play_filtered_button_; }
    [[nodiscard]] QPushButton* stop_button() const { return stop_button_; }

    [[nodiscard]] static QString label_of(Source source);

signals:
    // A playback started, or the last one ended or was stopped.
    void playing_changed(bool playing);

public slots:
    void show_changes(const sorvane::Changes& changes);

private:
    void play_source(Source source, QPushButton* button);
    void reset_playing_flag();
    // Gives the player the session's present buffers (only those that differ).
    void hand_sources_to_player();
    // Buttons checked and labelled after what plays.
    void show_state();
    void arm_end_notice_from_playhead();

    MainWindow& window_;
    QPushButton* play_original_button_ = nullptr;
    QPushButton* play_filtered_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QLineEdit* playback_duration_ = nullptr;
    std::array<QPushButton*, 3> source_buttons_{};
    QCheckBox* loop_toggle_ = nullptr;
    QCheckBox* match_loudness_toggle_ = nullptr;
    AudioOutput audio_output_;
    // One shot, re-armed by each playback and halted by a stop, so no stale
    // notice ever reaches the status line. Idle while a loop plays.
    QTimer* playback_end_timer_ = nullptr;
    std::size_t start_frame_ = 0;
    PlaybackPlan plan_;                       // of the playback that sounds or sounded last
    int plan_rate_ = 0;
    QPushButton* started_by_ = nullptr;       // the Play button of the playback, if any
    bool was_playing_ = false;
};

}  // namespace sorvane
