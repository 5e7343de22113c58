#include "cli/cli_plots.h"

#include "base/error.h"
#include "figures/figure.h"
#include "figures/figure_builders.h"
#include "figures/figure_export.h"
#include "figures/spectrogram_figure.h"
#include "dsp/stability.h"
#include "dsp/spectrum.h"

#include <QApplication>

#include <clocale>
#include <cstdio>

#include <future>
#include <limits>
#include <memory>
#include <system_error>

namespace sorvane {

namespace {

// A QApplication on the offscreen platform, unless one runs already.
std::unique_ptr<QApplication> offscreen_application()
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

    return app;
}

// The panes' columns, computed side by side.
std::vector<SpectrogramPane> spectrogram_panes(const std::vector<std::pair<std::string, SampleBuffer>>& sources,
                                               int sample_rate, const SpectrogramSettings& settings,
                                               std::size_t columns)
{
    std::vector<std::future<std::shared_ptr<const Spectrogram>>> jobs;
    for (const auto& entry : sources) {
        jobs.push_back(std::async(std::launch::async, [signal = entry.second, sample_rate, &settings, columns] {
            return std::make_shared<const Spectrogram>(compute_spectrogram(
                *signal, sample_rate, settings,
                SpectrogramView{0.0, std::numeric_limits<double>::infinity(), columns}));
        }));
    }
    std::vector<SpectrogramPane> panes;
    for (std::size_t i = 0; i < sources.size(); ++i)
        panes.push_back({sources[i].first, jobs[i].get()});
    return panes;
}

}  // namespace

std::vector<std::filesystem::path> write_plot_files(const std::filesystem::path& folder,
                                                    PlotFilesInput input,
                                                    SpectrumCalculator& spectra,
                                                    const std::function<void()>& before_writing)
{
    const std::unique_ptr<QApplication> app = offscreen_application();

    // The Bode and waveform figures are drawn and encoded first; the
    // spectra are computed while they encode, in the memory of the sources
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
    // The spectrogram's columns are taken from the signals before the
    // spectra use them up; its figure is drawn last, after the spectra's
    // work memory is gone.
    std::vector<SpectrogramPane> spectrogram;
    {
        std::vector<std::pair<std::string, SampleBuffer>> sources;
        if (input.has_noise && input.clean)
            sources.emplace_back("Clean recording", input.clean);
        sources.emplace_back("Working signal", input.working);
        if (input.filtered)
            sources.emplace_back("Filtered result", input.filtered);
        spectrogram = spectrogram_panes(sources, input.sample_rate, SpectrogramSettings{}, spectrogram_plots_columns);
        input.clean.reset();
    }
    if (before_writing)
        before_writing();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw Error("cannot create folder " + folder.string() + ": " + error.message());
    writer.release();

    const bool filtered = static_cast<bool>(input.filtered);
    spectra.set_window(input.spectrum_window);
    auto [working_db, filtered_db] = spectra.consume_magnitudes_db(std::move(input.working), std::move(input.filtered));
    Figure spectrum;
    draw_spectrum(spectrum,
                  {std::move(working_db), filtered ? std::move(filtered_db) : nullptr, length, input.sample_rate,
                   input.has_noise, input.noise_info},
                  SpectrumOptions{false, false, input.output_scale, input.spectrum_window});
    writer.add(spectrum, "frequency_spectrum");
    {
        Figure figure;
        draw_spectrogram(figure,
                         {std::move(spectrogram), input.sample_rate, static_cast<double>(length) / input.sample_rate,
                          SpectrogramSettings{}},
                         SpectrogramLook{});
        writer.add(figure, "spectrogram");
    }
    return writer.finish();
}

void write_spectrogram_file(const std::filesystem::path& file, const SpectrogramFileInput& input,
                            const SpectrogramSettings& settings, FrequencyScale scale)
{
    const std::unique_ptr<QApplication> app = offscreen_application();
    Figure figure;
    SpectrogramLook look;
    look.scale = scale;
    draw_spectrogram(figure,
                     {spectrogram_panes(input.panes, input.sample_rate, settings, spectrogram_file_columns), input.sample_rate,
                      static_cast<double>(input.panes.front().second->size()) / input.sample_rate, settings},
                     look);
    export_png(figure, file);
}

}  // namespace sorvane
