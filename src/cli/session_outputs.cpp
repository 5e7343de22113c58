#include "cli/session_outputs.h"

#include "dsp/report.h"
#include "access/access_code.h"
#include "media/wav_writer.h"
#include "cli/cli_plots.h"
#include "cli/command_line.h"
#include "base/error.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <future>
#include <iostream>

namespace sorvane::cli {

namespace {

void write_report(const std::string& destination, const std::string& text)
{
    if (destination == "-") {
        std::cout << text << std::flush;
        return;
    }
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw Error("cannot write '" + destination + "'");
}

}  // namespace

void check_report_access(const std::optional<std::string>& given)
{
    std::optional<std::string> code = given;
    if (!code) {
        if (const char* env = std::getenv("SORVANE_ACCESS_CODE"))
            code = env;
    }
    if (!code)
        throw StepFailure{"The report needs the access code: give --access-code CODE or set "
                          "SORVANE_ACCESS_CODE. Nothing was written."};
    const QString stored = configured_access_code_hash();
    if (stored.isEmpty())
        throw StepFailure{"No access code is configured, so no report can be written; an "
                          "instructor sets one with 'sorvane-cli set-access-code'. Nothing was written."};
    if (!verify_access_code(QString::fromStdString(*code), stored))
        throw StepFailure{"Incorrect access code. Nothing was written."};
}

void write_session_outputs(Session&& session, const SessionOutputs& outputs, SpectrumCalculator& spectra,
                           Progress* progress)
{
    // The state alone: once the session is gone, the signals have no other
    // owner.
    SessionState state;
    {
        const Session spent = std::move(session);
        state = spent.state();
    }
    // The clean recording is drawn only beside a noisy working signal.
    if (!outputs.plots || !state.has_noise)
        state.clean_recording.reset();
    const int sample_rate = *state.sample_rate;

    // The WAV file is written on a thread of its own while the first figures
    // are drawn; the figures are written only after it, as before, and a
    // failure of it is the one reported.
    std::future<void> wav;
    if (outputs.wav) {
        // No owner of the signal in the thread: joined before the figures
        // use the signal up.
        wav = std::async(std::launch::async, [&path = *outputs.wav, sample_rate, signal = state.filtered_audio.get(),
                                              progress] {
            if (progress != nullptr)
                progress->set_stage("Saving " + path.filename().string());
            run_step("Could not save audio: ", [&] { write_wav16(path, sample_rate, *signal, progress); });
        });
    }
    const auto wav_written = [&wav] {
        if (wav.valid())
            wav.get();
    };

    // The report reads the signals that the figures use up: it is made
    // first and written, or its failure reported, last.
    std::string report;
    std::exception_ptr report_failure;
    if (outputs.report) {
        try {
            report = build_report({*state.current_filter, sample_rate, state.working_signal, state.filtered_audio,
                                   state.has_noise});
        } catch (...) {
            report_failure = std::current_exception();
        }
    }

    if (outputs.plots) {
        try {
            run_step("Could not save plots: ", [&] {
                return write_plot_files(*outputs.plots,
                                        {std::move(state.working_signal), std::move(state.filtered_audio),
                                         *state.current_filter, sample_rate, state.has_noise, state.noise_info,
                                         DigitalDesign{sample_rate, state.design_freq_hz}, state.output_scale,
                                         std::move(state.clean_recording), state.spectrum_window},
                                        spectra, wav_written);
            });
        } catch (...) {
            wav_written();
            throw;
        }
    }
    wav_written();

    if (outputs.report) {
        run_step("Could not write report: ", [&] {
            if (report_failure)
                std::rethrow_exception(report_failure);
            write_report(*outputs.report, report);
        });
    }
}

}  // namespace sorvane::cli
