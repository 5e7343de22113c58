#pragma once

#include "media/playback_plan.h"
#include "playback/audio_output.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

class QTimer;

namespace sorvane {

class Controller;
struct Changes;
struct PlaybackChoices;

// What sounds, and what the document says to play. Plays the clean
// recording (A), the working signal (B) or the filtered result (C) through
// the live player for the entered duration from the start point, switches
// between them at the same position, loops, matches their loudness, and
// announces the end of the latest playback in the status line.
//
// It follows the document: a new working signal or filtered result is
// handed to the sound at once, heard from the same position; when the
// source that sounds is gone (the filtered result cleared by noise or a
// reset, or the filter undone) the sound stops and the status line says
// why; a new recording ends the playback of the old one, and says so. It
// never plays what the plots no longer show.
class Player final : public QObject {
    Q_OBJECT
public:
    explicit Player(Controller& controller);
    ~Player() override;

    // Starts a playback of `source` (stopping one that sounds), or warns
    // when that source has nothing to play.
    void play(Source source);
    // While something sounds, switches to `source` at the same position;
    // otherwise starts a playback of it.
    void select(Source source);
    // Stops a sound that plays, or else plays `source` (the Space keys).
    void play_or_stop(Source source);
    void stop();
    // For shutdown: silence without status or dialogs.
    void stop_for_shutdown();

    // The choices are the document's (SessionState::playback); these change
    // them through the controller, and the sound follows.
    [[nodiscard]] const PlaybackChoices& choices() const;
    void set_duration_text(const std::string& text);
    // Where the next playback starts, in seconds (kept to a whole frame).
    void set_start(double start_s);
    // A segment sets the start and the duration (to the millisecond).
    void set_segment(double start_s, double end_s);
    void set_looping(bool on);
    void set_match_loudness(bool on);
    // The start as a frame of the recording; 0 without one.
    [[nodiscard]] std::size_t start_frame() const;

    // From the start of a playback until its end notice or a stop.
    [[nodiscard]] bool is_playing() const;
    // The source that sounds (or sounded last).
    [[nodiscard]] Source sounding() const { return audio_output_.selected(); }
    // The frame the sound is at while the output sounds; none otherwise.
    [[nodiscard]] std::optional<std::size_t> playhead() const;
    [[nodiscard]] const AudioOutput& output() const { return audio_output_; }

    // "Clean", "Original" and "Filtered"; "Original + noise" for the working
    // signal while it carries noise.
    [[nodiscard]] QString label_of(Source source) const;

signals:
    // A playback started, or the last one ended or was stopped.
    void playing_changed(bool playing);
    // What sounds changed: a start, a switch, an end, a stop.
    void state_changed();

private:
    void follow(const Changes& changes);
    void start(Source source);
    void reset_playing_flag();
    void hand_sources_to_player();
    void arm_end_notice_from_playhead();
    void follow_choices();
    void change_choices(const PlaybackChoices& choices);
    void notify();

    Controller& controller_;
    AudioOutput audio_output_;
    bool looping_ = false;          // as handed to the output
    bool matching_loudness_ = false;
    // One shot, re-armed by each playback and halted by a stop, so no stale
    // notice ever reaches the status line. Idle while a loop plays.
    QTimer* playback_end_timer_ = nullptr;
    PlaybackPlan plan_;   // of the playback that sounds or sounded last
    int plan_rate_ = 0;
    bool was_playing_ = false;
};

}  // namespace sorvane
