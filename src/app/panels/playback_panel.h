#pragma once

#include "audio/audio_output.h"
#include "core/sample_buffer.h"

#include <QGroupBox>
#include <QString>

class QLineEdit;
class QPushButton;
class QTimer;

namespace sorvane {

class MainWindow;

// The "Playback" group: plays the beginning of the working signal or of the
// filtered result for the entered number of seconds, and stops it. The
// end-of-playback timer announces the end of the latest playback only.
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

    // From the start of a playback until its end notice or a stop: the
    // output's own state, and the pending notice, since an output may take
    // the whole segment long before it has been heard (a buffering or null
    // device). No flag of its own to keep in step.
    [[nodiscard]] bool is_playing() const;

    // The duration entry's text, as typed, and a duration written into it.
    [[nodiscard]] QString playback_duration_text() const;
    void set_playback_duration(double seconds);

    [[nodiscard]] QPushButton* play_original_button() const { return play_original_button_; }
    [[nodiscard]] QPushButton* play_filtered_button() const { return play_filtered_button_; }
    [[nodiscard]] QPushButton* stop_button() const { return stop_button_; }

private:
    void play_audio(const SampleBuffer& audio_data, const QString& label);
    void reset_playing_flag();

    MainWindow& window_;
    QPushButton* play_original_button_ = nullptr;
    QPushButton* play_filtered_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QLineEdit* playback_duration_ = nullptr;
    AudioOutput audio_output_;
    // One shot, re-armed by each playback and halted by a stop, so no stale
    // notice ever reaches the status line. Its label names the playback.
    QTimer* playback_end_timer_ = nullptr;
    QString playback_label_;
};

}  // namespace sorvane
