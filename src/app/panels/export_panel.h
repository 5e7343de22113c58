#pragma once

#include <QGroupBox>

class QPushButton;

namespace sorvane {

class Controller;

// The "💾 Export Results" group: the filtered result as a 16-bit WAV file and
// the three figures as PNG images.
class ExportPanel final : public QGroupBox {
    Q_OBJECT
public:
    ExportPanel(Controller& controller, QWidget* parent);

    void save_filtered_audio();
    // Writes each figure that holds a plot as soon as it is drawn, so that a
    // later failure leaves the images written before it.
    void save_plots();

    [[nodiscard]] QPushButton* save_audio_button() const { return save_audio_button_; }
    [[nodiscard]] QPushButton* save_plots_button() const { return save_plots_button_; }

private:
    Controller& controller_;
    QPushButton* save_audio_button_ = nullptr;
    QPushButton* save_plots_button_ = nullptr;
};

}  // namespace sorvane
