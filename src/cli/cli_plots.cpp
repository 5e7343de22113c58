#include "cli/cli_plots.h"

#include "core/error.h"
#include "plots/figure.h"
#include "plots/figure_builders.h"
#include "plots/figure_export.h"
#include "filter/stability.h"
#include "analysis/spectrum.h"

#include <QApplication>

#include <clocale>
#include <cstdio>

#include <memory>
#include <system_error>

namespace sorvane {

std::vector<std::filesystem::path> write_plot_files(const std::filesystem::path& folder,
                                                    const PlotFilesInput& input,
                                                    SpectrumCalculator& spectra)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw Error("cannot create folder " + folder.string() + ": " + error.message());

    std::unique_ptr<QApplication> app;
    if (QCoreApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "sorvane-cli";
        static char* argv[] = {name, nullptr};
        // The offscreen platform asks for a runtime folder that a console
        // session may not have; that notice is no concern of the user's.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.startsWith(QLatin1String("QStandardPaths:")))
                std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
        });
        app = std::make_unique<QApplication>(argc, argv);
        // Qt adopts the user's locale for the C library; the texts written
        // after the figures keep their decimal points.
        std::setlocale(LC_NUMERIC, "C");
    }

    Figure spectrum;
    Figure bode;
    Figure time;
    // Identical num and den are H = 1 (the signal copied), whatever their roots.
    const bool unstable = input.filtered && input.filter.num != input.filter.den &&
                          stability(input.filter) == Stability::unstable;
    const AudioPlotInput audio{input.working, input.filtered, input.sample_rate, input.has_noise,
                               input.noise_info, unstable};
    // The spectrum last: its FFT plan may still be in the making, and the
    // other two files are written meanwhile.
    draw_bode(bode, input.filter, input.sample_rate, input.digital);
    draw_waveform(time, audio);
    const NamedFigure first[] = {{&bode, "bode_plot"}, {&time, "time_domain"}};
    std::vector<std::filesystem::path> written = save_figures(first, folder);
    draw_spectrum(spectrum, audio, spectra, SpectrumOptions{false, false, input.output_scale});
    const NamedFigure last[] = {{&spectrum, "frequency_spectrum"}};
    for (std::filesystem::path& file : save_figures(last, folder))
        written.push_back(std::move(file));
    return written;
}

}  // namespace sorvane
