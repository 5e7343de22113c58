/*
 * Draws the spectrum, Bode and waveform figures and saves them into a folder, creating a
 * QApplication first when the process has none.
 */
#include "cli_plots.h"

#include "core/error.h"
#include "plots/figure.h"
#include "plots/figure_builders.h"
#include "plots/figure_export.h"
#include "plots/spectrum.h"

#include <QApplication>

#include <memory>
#include <system_error>

namespace sorvane {

std::vector<std::filesystem::path> write_plot_files(const std::filesystem::path& folder,
                                                    const PlotFilesInput& input)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw Error("cannot create folder " + folder.string() + ": " + error.message());

    std::unique_ptr<QApplication> app;
    if (QCoreApplication::instance() == nullptr) {
        // Must precede the constructor, which is where Qt picks its platform plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "sorvane-cli";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }

    // Declared after `app`, so the figures are destroyed before the application is.
    Figure spectrum;
    Figure bode;
    Figure time;
    SpectrumCalculator spectra;
    const AudioPlotInput audio{input.working, input.filtered, input.sample_rate, input.has_noise,
                               input.noise_info};
    draw_spectrum(spectrum, audio, spectra);
    draw_bode(bode, input.filter, input.sample_rate);
    draw_waveform(time, audio);
    // Holds plain pointers to the figures above, so it must not outlive them.
    const NamedFigure figures[] = {
        {&spectrum, "frequency_spectrum"}, {&bode, "bode_plot"}, {&time, "time_domain"}};
    return save_figures(figures, folder);
}

}  // namespace sorvane
