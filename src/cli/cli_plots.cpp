#include "cli/cli_plots.h"

#include "base/error.h"
#include "figures/figure.h"
#include "figures/figure_builders.h"
#include "figures/figure_export.h"
#include "dsp/stability.h"
#include "dsp/spectrum.h"

#include <QApplication>

#include <clocale>
#include <cstdio>

#include <memory>
#include <system_error>

namespace sorvane {

std::vector<std::filesystem::path> write_plot_files(const std::filesystem::path& folder,
                                                    PlotFilesInput input,
                                                    SpectrumCalculator& spectra,
                                                    const std::function<void()>& before_writing)
{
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

    // The Bode and waveform figures are drawn and encoded first; the
    // spectra are computed while they encode, in the memory of the signals
    // once the waveform figure has let go of them.
    FigureFileWriter writer(folder);
    writer.hold();
    {
        Figure bode;
        draw_bode(bode, input.filter, input.sample_rate, input.digital);
        writer.add(bode, "bode_plot");
    }
    const std::size_t length = input.working->size();
    {
        // Identical num and den are H = 1 (the signal copied), whatever their roots.
        const bool unstable = input.filtered && input.filter.num != input.filter.den &&
                              stability(input.filter) == Stability::unstable;
        Figure time;
        draw_waveform(time, {input.working, input.filtered, input.sample_rate, input.has_noise, input.noise_info,
                             unstable});
        writer.add(time, "time_domain");
    }
    if (before_writing)
        before_writing();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw Error("cannot create folder " + folder.string() + ": " + error.message());
    writer.release();

    const bool filtered = static_cast<bool>(input.filtered);
    auto [working_db, filtered_db] = spectra.consume_magnitudes_db(std::move(input.working), std::move(input.filtered));
    Figure spectrum;
    draw_spectrum(spectrum,
                  {std::move(working_db), filtered ? std::move(filtered_db) : nullptr, length, input.sample_rate,
                   input.has_noise, input.noise_info},
                  SpectrumOptions{false, false, input.output_scale});
    writer.add(spectrum, "frequency_spectrum");
    return writer.finish();
}

}  // namespace sorvane
