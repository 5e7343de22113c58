#include "audio/noise.h"

#include "core/error.h"
#include "core/huge_pages.h"
#include "core/text_format.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <future>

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

namespace {

// Replays words drawn from a 64-bit engine, with the engine's range, so
// that a distribution computes from them exactly what it computes from the
// engine. Once the words are used up it hands out a word that makes the
// polar method accept a pair at once (u = 0.75) and says so.
struct Replay {
    using result_type = std::mt19937_64::result_type;
    static constexpr result_type min() { return std::mt19937_64::min(); }
    static constexpr result_type max() { return std::mt19937_64::max(); }

    result_type operator()()
    {
        if (next == end) {
            exhausted = true;
            return result_type{3} << 62;
        }
        ++used;
        return *next++;
    }

    const result_type* next = nullptr;
    const result_type* end = nullptr;
    std::size_t used = 0;
    bool exhausted = false;
};

// One block of consecutive engine words and the unit normals they give.
struct NormalBlock {
    std::vector<std::uint64_t> words;
    std::vector<double> normals;
    // Words used up to and including the pair behind normals[2 p], p = 0, 1, ...
    std::vector<std::uint32_t> pair_end;
    std::mt19937_64 engine_before;   // the engine as it was before these words

    // The normals of std::normal_distribution<double>(0, 1) drawn from these
    // words alone. The polar method takes its words in pairs from the start
    // of the stream and an even block starts at a pair, so the blocks'
    // normals in order are exactly those of one distribution drawing from
    // the engine: an accepted pair gives two normals (a second call returns
    // the saved one), a rejected pair none.
    void convert()
    {
        normals.clear();
        pair_end.clear();
        Replay replay{words.data(), words.data() + words.size()};
        std::normal_distribution<double> unit(0.0, 1.0);
        for (;;) {
            const double first = unit(replay);
            if (replay.exhausted)
                return;
            normals.push_back(first);
            normals.push_back(unit(replay));
            pair_end.push_back(static_cast<std::uint32_t>(replay.used));
        }
    }
};

constexpr std::size_t block_words = std::size_t{1} << 17;

// n unit normals in order, as std::normal_distribution<double>(0, 1) draws
// them from `rng`, handed to `take(normals, count)` block by block, with the
// engine left exactly where that distribution would leave it. The engine
// draws the words on this thread; the normals are computed from them on two
// worker threads, block after block.
template <class Take>
void draw_unit_normals(std::mt19937_64& rng, std::size_t n, Take&& take)
{
    std::array<NormalBlock, 3> blocks;
    std::deque<std::pair<NormalBlock*, std::future<void>>> running;
    std::size_t slot = 0;
    std::size_t done = 0;
    const auto finish_oldest = [&] {
        auto [block, job] = std::move(running.front());
        running.pop_front();
        job.get();
        const std::size_t wanted = std::min(n - done, block->normals.size());
        take(block->normals.data(), wanted);
        done += wanted;
        if (done == n && wanted > 0) {
            // The engine as after the pair of the last normal taken.
            rng = block->engine_before;
            rng.discard(block->pair_end[(wanted - 1) / 2]);
        }
    };
    while (done < n) {
        if (running.size() == 2) {
            finish_oldest();
            continue;
        }
        NormalBlock& block = blocks[slot];
        slot = (slot + 1) % blocks.size();
        block.engine_before = rng;
        block.words.resize(block_words);
        for (std::uint64_t& word : block.words)
            word = rng();
        running.emplace_back(&block, std::async(std::launch::async, [&block] { block.convert(); }));
        // Normals of earlier blocks may already suffice.
        while (running.size() > 0 && done < n &&
               running.front().second.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            finish_oldest();
    }
    while (!running.empty())
        running.front().second.wait(), running.pop_front();
}

}  // namespace

NoiseResult add_noise(const Samples& clean, const NoiseSettings& settings, std::mt19937_64& rng)
{
    return add_noise(clean, mean_power(clean), settings, rng);
}

NoiseResult add_noise(const Samples& clean, double clean_power, const NoiseSettings& settings,
                      std::mt19937_64& rng)
{
    if (!std::isfinite(settings.level_db))
        throw Error("the noise level must be a finite number of dB, not '" + fixed(settings.level_db, 1) +
                    "'; enter a number such as 20");
    const double signal_power = clean_power;
    const double sigma = noise_sigma(settings, signal_power);

    // Unit normals scaled: sigma may legitimately be 0 (silent recording in
    // snr mode), which std::normal_distribution does not allow.
    // The sums are kept in single precision in the result's own memory,
    // divided by `unit_of_sum` so that no level of noise overflows a float;
    // the peak is taken of the exact sums. No second buffer of the signal's
    // size in double precision.
    NoiseResult result;
    result.samples = large_vector<float>(clean.size());
    const double unit_of_sum = std::max(1.0, sigma);
    const double per_unit = 1.0 / unit_of_sum;
    double noise_energy = 0.0;
    double peak = 0.0;
    std::size_t at = 0;
    draw_unit_normals(rng, clean.size(), [&](const double* unit, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++at) {
            const double noise = sigma * unit[i];
            noise_energy += noise * noise;
            const double sum = static_cast<double>(clean[at]) + noise;
            result.samples[at] = static_cast<float>(sum * per_unit);
            peak = std::max(peak, std::abs(sum));
        }
    });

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

    // limit_peak, in place, in two halves at once. With a unit of 1 and no
    // peak above 1 the sums are already the result.
    const bool scale = peak > 1.0;
    if (!scale && unit_of_sum == 1.0)
        return result;
    const double factor = scale ? unit_of_sum / peak * 0.95 : unit_of_sum;
    Samples& samples = result.samples;
    const auto convert = [&samples, factor](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            samples[i] = static_cast<float>(static_cast<double>(samples[i]) * factor);
    };
    const std::size_t half = samples.size() / 2;
    auto first = std::async(std::launch::async, convert, std::size_t{0}, half);
    convert(half, samples.size());
    first.get();
    return result;
}

}  // namespace sorvane
