#include "cli/session_outputs.h"

#include "analysis/report.h"
#include "app/access_code.h"
#include "audio/wav_writer.h"
#include "cli/cli_plots.h"
#include "cli/command_line.h"
#include "core/error.h"

#include <cstdlib>
#include <fstream>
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

void write_session_outputs(const Session& session, const SessionOutputs& outputs, SpectrumCalculator& spectra)
{
    const SessionState& state = session.state();
    const int sample_rate = *state.sample_rate;
    if (outputs.wav)
        run_step("Could not save audio: ", [&] { write_wav16(*outputs.wav, sample_rate, *state.filtered_audio); });

    if (outputs.plots) {
        run_step("Could not save plots: ", [&] {
            return write_plot_files(*outputs.plots,
                                    {state.original_audio, state.filtered_audio, *state.current_filter,
                                     sample_rate, state.has_noise, state.noise_info,
                                     DigitalDesign{sample_rate, state.design_freq_hz}, state.output_scale},
                                    spectra);
        });
    }

    if (outputs.report) {
        const ReportInput input{*state.current_filter, sample_rate, state.original_audio, state.filtered_audio,
                                state.has_noise};
        run_step("Could not write report: ", [&] { write_report(*outputs.report, build_report(input)); });
    }
}

}  // namespace sorvane::cli
