#pragma once

#include <QGroupBox>

#include <cstddef>
#include <memory>

class QPushButton;

namespace sorvane {

class Controller;
class Figure;

// The "💾 Export Results" group: the filtered result as a 16-bit WAV file and
// the three figures as PNG images.
class ExportPanel final : public QGroupBox {
    Q_OBJECT
public:
    ExportPanel(Controller& controller, QWidget* parent);

    void save_filtered_audio();
    // Writes each figure that holds a plot in the background: the figures
    // are drawn on the GUI thread one per turn of the event loop, each
    // image encoded and written on the save's worker as soon as it is
    // drawn, in order, so that a later failure or Cancel leaves the images
    // written before it (each file whole).
    void save_plots();

    [[nodiscard]] QPushButton* save_audio_button() const { return save_audio_button_; }
    [[nodiscard]] QPushButton* save_plots_button() const { return save_plots_button_; }

private:
    struct DrawnPlots;
    void draw_plot(const std::shared_ptr<DrawnPlots>& drawn, std::size_t next, Figure* figure);

    Controller& controller_;
    QPushButton* save_audio_button_ = nullptr;
    QPushButton* save_plots_button_ = nullptr;
};

}  // namespace sorvane
