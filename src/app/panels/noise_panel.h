#pragma once

#include "media/noise.h"
#include "session/session.h"

#include <QGroupBox>

class QLabel;
class QRadioButton;

namespace sorvane {

class MainWindow;
class NumberSpinBox;

// The "🔊 Add Gaussian White Noise" group: the noise mode, the level of the
// selected mode, the add and reset buttons and the noise status label.
class NoisePanel final : public QGroupBox {
    Q_OBJECT
public:
    NoisePanel(MainWindow& window, QWidget* parent);

    void add_noise();
    void reset_to_original();
    void update_noise_status();
    void update_noise_controls();
    // Selects the mode of `settings` and writes its level into that mode's
    // box (an opened project's noise); the other box keeps its text.
    void show_settings(const NoiseSettings& settings);

public slots:
    // Every change refreshes the status label: the first one replaces its
    // start text, as the first load or preset does.
    void show_changes(const sorvane::Changes& changes);

private:
    // The selected mode and its spin box's level, read as typed (no range
    // check). Throws sorvane::Error when that text is not a number; the other
    // mode's box is not read.
    [[nodiscard]] NoiseSettings read_settings() const;

    MainWindow& window_;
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
