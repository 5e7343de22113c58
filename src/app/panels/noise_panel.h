#pragma once

#include "media/noise.h"
#include "session/session.h"

#include <QGroupBox>

class QLabel;
class QRadioButton;

namespace sorvane {

class Controller;
class NumberSpinBox;

// The "🔊 Add Gaussian White Noise" group: the noise mode, the level of the
// selected mode, the add and reset buttons and the noise status label.
class NoisePanel final : public QGroupBox {
    Q_OBJECT
public:
    NoisePanel(Controller& controller, QWidget* parent);

    void add_noise();
    void reset_to_original();
    void update_noise_status();
    void update_noise_controls();

private slots:
    // Every change refreshes the status label: the first one replaces its
    // start text, as the first load or preset does. Noise installed by the
    // session (an opened project's, an undone step) shows its settings.
    void show_changes(const sorvane::Changes& changes);

private:
    // Selects the mode of `settings` and writes its level into that mode's
    // box; the other box keeps its text.
    void show_settings(const NoiseSettings& settings);
    // The selected mode and its spin box's level, read as typed (no range
    // check). Throws sorvane::Error when that text is not a number; the other
    // mode's box is not read.
    [[nodiscard]] NoiseSettings read_settings() const;

    Controller& controller_;
    QLabel* noise_explanation_ = nullptr;
    QRadioButton* noise_type_snr_ = nullptr;   // noise_type "snr"; the other button is "amplitude"
    QRadioButton* noise_type_amplitude_ = nullptr;
    QWidget* snr_control_frame_ = nullptr;
    QWidget* amplitude_control_frame_ = nullptr;
    NumberSpinBox* snr_var_ = nullptr;
    NumberSpinBox* amplitude_var_ = nullptr;
    QLabel* noise_status_ = nullptr;
};

}  // namespace sorvane
