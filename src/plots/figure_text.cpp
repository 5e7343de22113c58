/*
 * Builds the texts that the spectrum and waveform figures show, as plain strings put together from
 * the numbers and flags passed in. Nothing is stored between calls, so the functions can be called
 * in whatever order. The longer waveform_info does the work for both overloads and takes the
 * instability line from unstable_filter_note, so that wording exists once.
 */
#include "plots/figure_text.h"

#include "core/text_format.h"

#include <cstdint>

namespace sorvane {

std::string spectrum_change_note(double avg_difference_db, bool has_noise,
                                 const std::string& noise_info)
{
    std::string note = "Avg. spectral change: " + fixed(avg_difference_db, 1) + " dB";
    // noise_info goes into the text only when has_noise is set; otherwise it is ignored and the
    // note stays a single line.
    if (has_noise)
        note += "\n(Audio includes noise: " + noise_info + ")";
    return note;
}

std::string spectrum_noise_note(const std::string& noise_info)
{
    return "Audio includes Gaussian noise (" + noise_info + ")";
}

std::string spectrum_explanation()
{
    return "Red line shows filter effect:\n"
           "• Lower = frequency reduced\n"
           "• Higher = frequency amplified\n"
           "• Same level = no change";
}

std::string waveform_title(double duration_s, bool has_noise, const std::string& noise_info)
{
    std::string title = "Complete Audio Waveform (Duration: " + fixed(duration_s, 2) + "s)";
    title += has_noise ? " - WITH NOISE (" + noise_info + ")" : std::string(" - CLEAN AUDIO");
    return title + "\nFull-length comparison of original vs filtered audio";
}

std::string unstable_filter_note()
{
    // The line break at the end belongs to the note, because waveform_info may append another line
    // directly after it.
    return "• H(s) is unstable: the filtered output grows without bound\n";
}

std::string waveform_info(double duration_s, int sample_rate, std::size_t total_samples,
                          bool has_noise, const std::string& noise_info)
{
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
    // The limit itself still counts as full detail: 100000 samples add no line, 100001 do. This
    // line has no break at its end, so it has to remain the last one.
    if (total_samples > waveform_full_detail_limit)
        info += "• Plot subsampled for performance";
    return info;
}

std::string max_difference_note(double max_diff)
{
    return "Max difference: " + fixed(max_diff, 3);
}

}  // namespace sorvane
