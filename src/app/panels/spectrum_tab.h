#pragma once

#include "core/session.h"

#include <QWidget>

#include <memory>

namespace sorvane {

class Figure;
class MainWindow;
class SpectrumCalculator;

// The "Frequency Spectrum" tab: the magnitude spectra of the working signal
// and of the filtered result.
class SpectrumTab final : public QWidget {
    Q_OBJECT
public:
    explicit SpectrumTab(MainWindow& window, QWidget* parent = nullptr);
    ~SpectrumTab() override;

    // Clears the figure and draws it anew from the session. A failure
    // propagates to the calling action, which reports it; the figure then
    // keeps what was drawn so far.
    void plot_spectrum();

    [[nodiscard]] Figure* figure() const { return spectrum_fig_; }

public slots:
    void show_changes(const sorvane::Changes& changes);

private:
    MainWindow& window_;
    Figure* spectrum_fig_ = nullptr;
    std::unique_ptr<SpectrumCalculator> spectra_;   // keeps the last spectra for the next redraw
};

}  // namespace sorvane
