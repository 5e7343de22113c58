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
    // The mode and both levels as they stand, into the document.
    void store_inputs();

private slots:
    // Every change refreshes the status label: the first one replaces its
    // start text, as the first load or preset does. The mode and the levels
    // show the document's noise inputs (typed here, or an opened project's).
    void show_changes(const sorvane::Changes& changes);

private:
    void show_inputs();

    Controller& controller_;
    QLabel* noise_explanation_ = nullptr;
    QRadioButton* noise_type_snr_ = nullptr;   // noise_type "snr"; the other button is "amplitude"
    QRadioButton* noise_type_amplitude_ = nullptr;
    QWidget* snr_control_frame_ = nullptr;
    QWidget* amplitude_control_frame_ = nullptr;
    NumberSpinBox* snr_var_ = nullptr;
    NumberSpinBox* amplitude_var_ = nullptr;
    QLabel* noise_status_ = nullptr;
    bool showing_ = false;   // while the panel writes the controls itself
};

}  // namespace sorvane
