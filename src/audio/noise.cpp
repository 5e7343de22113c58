#include "audio/noise.h"

#include "core/error.h"
#include "core/huge_pages.h"
#include "core/text_format.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sorvane {

std::mt19937_64 make_random_generator()
{
    std::random_device device;
    std::array<std::random_device::result_type, 8> words{};
    for (auto& word : words)
        word = device();
    std::seed_seq seeds(words.begin(), words.end());
    return std::mt19937_64(seeds);
}

double mean_power(const Samples& samples)
{
    if (samples.empty())
        return 0.0;
    double sum = 0.0;
    for (const float s : samples)
        sum += static_cast<double>(s) * static_cast<double>(s);
    return sum / static_cast<double>(samples.size());
}

double noise_sigma(const NoiseSettings& settings, double signal_power)
{
    if (settings.mode == NoiseMode::snr)
        return std::sqrt(signal_power / std::pow(10.0, settings.level_db / 10.0));
    return std::pow(10.0, settings.level_db / 20.0);
}

double limit_peak(std::vector<double>& signal)
{
    double peak = 0.0;
    for (const double s : signal)
        peak = std::max(peak, std::abs(s));
    if (!(peak > 1.0))
        return 1.0;
    const double factor = 0.95 / peak;
    for (double& s : signal)
        s = s / peak * 0.95;
    return factor;
}

NoiseResult add_noise(const Samples& clean, const NoiseSettings& settings, std::mt19937_64& rng)
{
    if (!std::isfinite(settings.level_db))
        throw Error("the noise level must be a finite number of dB, not '" + fixed(settings.level_db, 1) +
                    "'; enter a number such as 20");
    const double signal_power = mean_power(clean);
    const double sigma = noise_sigma(settings, signal_power);

    // Draw unit normals and scale them: sigma may legitimately be 0 (silent
    // recording in snr mode), which std::normal_distribution does not allow.
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<double> sum = large_vector<double>(clean.size());
    double noise_energy = 0.0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const double noise = sigma * unit(rng);
        noise_energy += noise * noise;
        sum[i] = static_cast<double>(clean[i]) + noise;
    }

    NoiseResult result;
    if (settings.mode == NoiseMode::snr) {
        result.info = "SNR: " + fixed(settings.level_db, 1) + " dB";
    } else {
        const double noise_power =
            clean.empty() ? 0.0 : noise_energy / static_cast<double>(clean.size());
        result.info = "Level: " + fixed(settings.level_db, 1) + " dB";
        if (noise_power > 0.0) {
            const double measured_snr = 10.0 * std::log10(signal_power / noise_power);
            result.info += " (≈" + fixed(measured_snr, 1) + " dB SNR)";
        }
    }

    limit_peak(sum);
    result.samples.resize(sum.size());
    std::transform(sum.begin(), sum.end(), result.samples.begin(),
                   [](double s) { return static_cast<float>(s); });
    return result;
}

}  // namespace sorvane
