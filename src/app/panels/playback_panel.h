#pragma once

#include "playback/audio_output.h"

#include <QGroupBox>

#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace sorvane {

class Controller;
class Player;
struct Changes;

// The "Playback" group: the view of the Player. "Play Original" and "Play
// Filtered" play the working signal or the filtered result for the entered
// number of seconds from the start point; the A/B/C buttons (keys 1, 2, 3)
// switch between the clean recording, the working signal and the filtered
// result at the same position; "Loop" and "Match loudness". While a source
// sounds, the button that plays it is checked and names it; with noise
// added, the working signal's labels say so.
class PlaybackPanel final : public QGroupBox {
    Q_OBJECT
public:
    PlaybackPanel(Controller& controller, QWidget* parent);

    void play_original();
    void play_filtered();
    void stop_audio();

    [[nodiscard]] QPushButton* play_original_button() const { return play_original_button_; }
    [[nodiscard]] QPushButton* play_filtered_button() const { return play_filtered_button_; }
    [[nodiscard]] QPushButton* stop_button() const { return stop_button_; }

private:
    // Buttons checked and labelled after what plays and what the document holds.
    void show_state();
    void show_choices();

    Controller& controller_;
    Player& player_;
    QPushButton* play_original_button_ = nullptr;
    QPushButton* play_filtered_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QLineEdit* playback_duration_ = nullptr;
    std::array<QPushButton*, 3> source_buttons_{};
    QCheckBox* loop_toggle_ = nullptr;
    QCheckBox* match_loudness_toggle_ = nullptr;
};

}  // namespace sorvane
