#pragma once

#include "session/session.h"

#include <QWidget>

class QCheckBox;
class QComboBox;

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <thread>

namespace sorvane {

class Figure;
class Controller;
class SpectrumCalculator;
class PreparedSpectra;

// The "Frequency Spectrum" tab: the magnitude spectra of the working signal
// and of the filtered result, with two view toggles above the figure, "log
// frequency" and "true gain" (the filtered spectrum before the output's
// peak scaling), both off at start. Toggling redraws from the spectra kept
// by the calculator, without a new transform. Beside them the window the
// spectra are taken through, Hann or Rectangular: the student's choice,
// kept in the Session (and so in the project), named on the figure.
//
// The spectra of a long recording take seconds. After a long change its
// worker computes them; when a change made at once needs others (an undo,
// a kept design, the other window), a thread of the tab's own computes
// them while the figure says so, and the figure is drawn when they are
// ready. The rest of the window goes on meanwhile.
class SpectrumTab final : public QWidget {
    Q_OBJECT
public:
    explicit SpectrumTab(Controller& controller, QWidget* parent = nullptr);
    ~SpectrumTab() override;

    // Clears the figure and draws it anew from the session, or, for a long
    // recording whose spectra are not ready, says that they are being
    // computed and draws it once they are (with `wait`, computes them here
    // first: a figure that is saved). A failure propagates to the calling
    // action, which reports it; the figure then keeps what was drawn so far.
    void plot_spectrum(bool wait = false);
    // True while spectra for the figure are being computed in the background.
    [[nodiscard]] bool computing() const { return computing_; }

    // From this many samples on, spectra missing at a drawing are computed
    // in the background.
    static constexpr std::size_t background_samples = std::size_t{1} << 20;

    [[nodiscard]] Figure* figure() const { return spectrum_fig_; }
    [[nodiscard]] QCheckBox* log_frequency_toggle() const { return log_frequency_toggle_; }
    [[nodiscard]] QCheckBox* true_gain_toggle() const { return true_gain_toggle_; }
    [[nodiscard]] QComboBox* window_choice() const { return window_choice_; }

private slots:
    void show_changes(const sorvane::Changes& changes);

private:
    Controller& controller_;
    // A redraw for a toggle, reported as the drawing's own failure.
    void redraw_for_toggle();

    QCheckBox* log_frequency_toggle_ = nullptr;
    QCheckBox* true_gain_toggle_ = nullptr;
    QComboBox* window_choice_ = nullptr;   // the items in SpectrumWindow order
    Figure* spectrum_fig_ = nullptr;
    std::unique_ptr<SpectrumCalculator> spectra_;   // keeps the last spectra for the next redraw
    // The spectra of a long change's signals, computed on its worker.
    std::shared_ptr<PreparedSpectra> prepared_;

    void compute_in_background();
    // The threads computing spectra: the newest last, older ones until they
    // end (each stops between two transforms once superseded).
    struct Computing {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Computing> computing_threads_;
    std::uint64_t computing_job_ = 0;
    bool computing_ = false;
};

}  // namespace sorvane
