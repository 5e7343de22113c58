/*
 * Builds the texts that the audio figures show: level changes, spectrum and waveform notes,
 * response names and step figures. Apart from two functions that average a spectrum difference,
 * the code turns finished numbers and flags into strings and draws nothing. Level changes in dB go
 * through signed_db, so the sign and the zero case look the same in each note. The line breaks
 * belong to the returned text, so the order in which the pieces are joined matters. State is kept
 * in one place, the static memo of spectrum means.
 */
#include "dsp/figure_text.h"

#include "base/buffer_memo.h"
#include "base/text_format.h"
#include "dsp/step_data.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sorvane {

std::string signed_db(double value_db, int decimals)
{
    // Non-finite values leave before a sign is chosen, so no plus is put in front of them.
    if (!std::isfinite(value_db))
        return fixed(value_db, decimals);
    // The magnitude is rounded first and the sign decided from the digits: -0.04 gives "0.0",
    // which holds only zeros and a dot and is returned unsigned, while -3.44 gives "3.4" and then
    // "−3.4".
    const std::string digits = fixed(std::abs(value_db), decimals);
    if (digits.find_first_not_of("0.") == std::string::npos)
        return digits;
    return (value_db < 0 ? "\u2212" : "+") + digits;
}

double mean_spectral_change_db(std::span<const float> working_db, std::span<const float> filtered_db)
{
    // The shorter span sets the count, so extra bins in the longer one are ignored instead of
    // being read out of range.
    const std::size_t n = std::min(working_db.size(), filtered_db.size());
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        sum += static_cast<double>(filtered_db[k]) - static_cast<double>(working_db[k]);
    // Zero bins make this 0.0 / 0.0, which is where the NaN comes from.
    return sum / static_cast<double>(n);
}

double kept_mean_spectral_change_db(const SampleBuffer& working_db, const SampleBuffer& filtered_db)
{
    // The memo is static so that it outlives the call. The order of the pair matters, because
    // swapping the two buffers would flip the sign of the mean.
    static BufferMemo<double, 2> kept;
    return *kept.get({working_db, filtered_db}, [&] {
        return mean_spectral_change_db(std::span<const float>(*working_db), std::span<const float>(*filtered_db));
    });
}

std::string output_scaling_text(double output_scale_db)
{
    return "output scaled by " + signed_db(output_scale_db) + " dB to a peak of 0.95";
}

std::string spectrum_change_note(double change_db, bool true_gain,
                                 std::optional<double> output_scale_db, bool has_noise,
                                 const std::string& noise_info)
{
    // The two optional lines below bring their own leading line break, so a note without them does
    // not end in an empty line.
    std::string note = "Avg. spectral change: " + signed_db(change_db) + " dB"
                       + (true_gain ? " (true gain)" : " (as played)");
    if (output_scale_db)
        note += "\nPlayback and export: " + output_scaling_text(*output_scale_db);
    if (has_noise)
        note += "\n(Audio includes noise: " + noise_info + ")";
    return note;
}

std::string spectrum_noise_note(const std::string& noise_info)
{
    return "Audio includes Gaussian noise (" + noise_info + ")";
}

std::string spectrum_window_note(SpectrumWindow window)
{
    if (window == SpectrumWindow::rectangular)
        return "Rectangular window (none): every tone leaks into the bins far from it";
    return "Hann window: each tone stays within a few bins (choose Rectangular to see leakage)";
}

std::string spectrum_explanation(bool true_gain)
{
    if (true_gain)
        return "Red line shows the filter's true gain:\n"
               "• Lower = frequency reduced\n"
               "• Higher = frequency amplified\n"
               "• Same level = no change";
    return "Red line shows the output as played (scaled to a peak of 0.95):\n"
           "• Lower = reduced relative to the rest\n"
           "• Higher = raised relative to the rest\n"
           "• Switch on true gain to see cuts as cuts";
}

std::string analog_response_name()
{
    return "H(s), analog";
}

std::string digital_response_name(int sample_rate)
{
    return "H(z), applied at " + std::to_string(sample_rate) + " Hz";
}

std::string design_frequency_hint()
{
    return "The digital filter matches H(s) exactly at this frequency.";
}

std::string short_number(double value)
{
    if (!std::isfinite(value))
        return fixed(value, 1);
    const double magnitude = std::abs(value);
    char text[32];
    // Between 1000 and 1e7 the value is printed as a whole number: 12500 gives "12500", where %.4g
    // would give "1.25e+04". Outside that range %.4g applies, so 0.15915 gives "0.1592" and 2e7
    // gives "2e+07".
    if (magnitude >= 1000.0 && magnitude < 1e7)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

std::string step_figures_note(const StepMarks& f)
{
    // The report's figures assume a response that settles; for an unstable
    // H they would be numbers read off an arbitrary end of the time grid.
    if (!f.stable)
        return "H is unstable (a pole with Re \u2265 0): its responses grow without bound, "
               "so rise, overshoot, settling and decay do not apply";
    std::string note;
    // This test comes before rise_time_s() is read, and the two branches after it explain why the
    // step figures are absent.
    if (f.has_step_figures()) {
        note += "Step: rise time (10%-90%) " + time_text(f.rise_time_s()) + " · steady state "
                + fixed_no_minus_zero(f.steady_state, 3) + " · peak " + fixed_no_minus_zero(f.peak, 3);
        // An overshoot that is zero, negative or NaN fails the comparison and reads "no
        // overshoot".
        note += f.overshoot_pct > 0 ? ", overshoot " + fixed(f.overshoot_pct, 1) + "%"
                                    : ", no overshoot";
        if (f.settling_t_s)
            note += " · settling (2% band) " + time_text(*f.settling_t_s);
        note += "\n";
    } else if (f.zero_steady_state) {
        note += "Step: settles to 0 (H(0) = 0), so it has no rise time, overshoot or settling time\n";
    } else {
        note += "Step: never reaches 10% and 90% of its final value\n";
    }
    // The impulse line follows in all three step cases, which is why each of them ends with a line
    // break.
    note += "Impulse: peak " + fixed_no_minus_zero(f.impulse_peak, 3);
    if (f.decay_t_s)
        note += " · decay to 5% " + time_text(*f.decay_t_s);
    return note;
}

std::string waveform_title(double duration_s, bool has_noise, const std::string& noise_info)
{
    std::string title = "Complete Audio Waveform (Duration: " + fixed(duration_s, 2) + "s)";
    title += has_noise ? " - WITH NOISE (" + noise_info + ")" : std::string(" - CLEAN AUDIO");
    return title + "\nFull-length comparison of original vs filtered audio";
}

std::string unstable_filter_note()
{
    return "• H(s) is unstable: the filtered output grows without bound\n";
}

std::string waveform_info(double duration_s, int sample_rate, std::size_t total_samples,
                          bool has_noise, const std::string& noise_info)
{
    // The form without the flag stands for a stable filter, so both forms share one text.
    return waveform_info(duration_s, sample_rate, total_samples, has_noise, noise_info, false);
}

std::string waveform_info(double duration_s, int sample_rate, std::size_t total_samples,
                          bool has_noise, const std::string& noise_info, bool unstable_filter)
{
    std::string info = "Complete audio analysis:\n";
    info += "• Total duration: " + fixed(duration_s, 2) + " seconds\n";
    info += "• Sample rate: " + std::to_string(sample_rate) + " Hz\n";
    info += "• Total samples: " + grouped(static_cast<std::int64_t>(total_samples)) + "\n";
    info += has_noise ? "• Gaussian noise added (" + noise_info + ")\n"
                      : std::string("• Clean audio (no noise)\n");
    if (unstable_filter)
        info += unstable_filter_note();
    // The comparison is strict, so exactly 100000 samples add no line. This line has no break at
    // its end, unlike those before it, so it has to stay last.
    if (total_samples > waveform_full_detail_limit)
        info += "• Plot subsampled for performance";
    return info;
}

std::string max_difference_note(double max_diff)
{
    return "Max difference: " + fixed(max_diff, 3);
}

}  // namespace sorvane
