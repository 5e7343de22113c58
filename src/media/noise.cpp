#include "media/noise.h"

#include "base/error.h"
#include "base/huge_pages.h"
#include "base/text_format.h"
#include "base/vector_clones.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <limits>
#include <locale>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <thread>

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

// std::mt19937_64's own recurrence, written so that the compiler turns the
// twist and the tempering into vector code: the same words as the standard
// engine, about three times faster in bulk than one call per word. The
// state comes from, and goes back into, a standard engine through the
// engine's text form (libstdc++'s: the 312 words of its state, then its
// position in them), so the caller's engine ends where drawing the same
// words from it would leave it. Another library's form is refused at once.
class BulkEngine {
public:
    static constexpr std::size_t n = 312;
    static constexpr std::size_t m = 156;

    explicit BulkEngine(const std::mt19937_64& engine)
    {
        std::stringstream text;
        text.imbue(std::locale::classic());
        text << engine;
        for (std::uint64_t& word : state_)
            text >> word;
        text >> next_;
        if (!text || next_ > n)
            throw std::logic_error("unexpected text form of std::mt19937_64");
    }

    [[nodiscard]] std::mt19937_64 engine() const
    {
        std::stringstream text;
        text.imbue(std::locale::classic());
        for (const std::uint64_t word : state_)
            text << word << ' ';
        text << next_;
        std::mt19937_64 engine;
        text >> engine;
        return engine;
    }

    void fill(std::uint64_t* out, std::size_t count)
    {
        while (count > 0) {
            if (next_ == n)
                twist();
            const std::size_t now = std::min(count, n - next_);
            temper_into(state_.data() + next_, out, now);
            next_ += now;
            out += now;
            count -= now;
        }
    }

    void discard(std::size_t count)
    {
        while (count > 0) {
            if (next_ == n)
                twist();
            const std::size_t now = std::min(count, n - next_);
            next_ += now;
            count -= now;
        }
    }

private:
    static constexpr std::uint64_t upper = ~std::uint64_t{0} << 31;
    static constexpr std::uint64_t lower = ~upper;
    static constexpr std::uint64_t matrix_a = 0xb5026f5aa96619e9ULL;

    static std::uint64_t mix(std::uint64_t current, std::uint64_t following, std::uint64_t far)
    {
        const std::uint64_t y = (current & upper) | (following & lower);
        return far ^ (y >> 1) ^ ((std::uint64_t{0} - (y & 1)) & matrix_a);
    }

    // The state and the words drawn never overlap; said so, the loop is
    // vector code.
    SORVANE_VECTOR_CLONES static void temper_into(const std::uint64_t* __restrict state, std::uint64_t* __restrict out,
                            std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t z = state[i];
            z ^= (z >> 29) & 0x5555555555555555ULL;
            z ^= (z << 17) & 0x71d67fffeda60000ULL;
            z ^= (z << 37) & 0xfff7eee000000000ULL;
            out[i] = z ^ (z >> 43);
        }
    }

    SORVANE_VECTOR_CLONES void twist()
    {
        for (std::size_t k = 0; k < n - m; ++k)
            state_[k] = mix(state_[k], state_[k + 1], state_[k + m]);
        for (std::size_t k = n - m; k < n - 1; ++k)
            state_[k] = mix(state_[k], state_[k + 1], state_[k + m - n]);
        state_[n - 1] = mix(state_[n - 1], state_[0], state_[m - 1]);
        next_ = 0;
    }

    std::array<std::uint64_t, n> state_{};
    std::size_t next_ = n;
};

// std::generate_canonical<double, 53> of one engine word, as the standard
// library computes it for a 64-bit engine: the word rounded to double, over
// 2^64, kept below 1. Written for vector code, which a conversion from an
// unsigned 64-bit integer and a comparison are not: the word is rounded as
// the sum of its two halves, each made exact in double from its bits
// (2^84 + high 2^32 and 2^52 + low, the two offsets taken away exactly), and
// the one rounding of that sum is the rounding of the whole word; a word
// that rounds up to 2^64 gives 1 - 2^-53, the largest double below 1, as
// 1 less its integer part times 2^-53.
double canonical(std::uint64_t word)
{
    const double high = std::bit_cast<double>((word >> 32) | 0x4530000000000000ULL) - (0x1p84 + 0x1p52);
    const double low = std::bit_cast<double>((word & 0xffffffffULL) | 0x4330000000000000ULL);
    const double u = (high + low) * 0x1p-64;
    return u - static_cast<double>(static_cast<std::int32_t>(u)) * 0x1p-53;
}

// One block of consecutive engine words and the unit normals they give.
struct NormalBlock {
    NormalBlock(const BulkEngine& engine, std::size_t block_words) : engine_before(engine)
    {
        words.resize(block_words);
        normals.resize(block_words);
        pair_end.resize(block_words / 2);
    }

    // Words per block (even) handed to the helper threads: enough to make
    // the hand-over rare.
    static constexpr std::size_t shared_block_words = std::size_t{1} << 17;
    // Words per block drawn and converted on one thread: what stays in the
    // processor's cache from the drawing to the taking.
    static constexpr std::size_t own_block_words = std::size_t{1} << 13;

    std::vector<std::uint64_t> words;
    std::vector<double> normals;   // the first normal_count are this block's
    std::size_t normal_count = 0;
    // Words used up to and including the pair behind normals[2 p], p = 0, 1, ...
    std::vector<std::uint32_t> pair_end;
    BulkEngine engine_before;  // the engine as it was before these words
    bool converted = false;

    // The normals of std::normal_distribution<double>(0, 1) drawn from these
    // words alone: its polar method, step for step. The method takes its
    // words in pairs from the start of the stream and a block starts at a
    // pair, so the blocks' normals in order are exactly those of one
    // distribution drawing from the engine: an accepted pair gives two
    // normals (the second call returns the saved one), a rejected pair none.
    //
    // The distribution's own operations, in three passes over a few
    // thousand pairs at a time: the points of the accepted pairs, gathered
    // without a branch (a rejection is a coin toss the processor cannot
    // predict); their logarithms, one call each to the C library's, as the
    // distribution calls it; then the square roots and products, which
    // become vector code. Every value is rounded exactly as the
    // distribution rounds it.
    SORVANE_VECTOR_CLONES void convert()
    {
        constexpr std::size_t chunk_pairs = 2048;
        std::array<double, chunk_pairs> x, y, r2, log_r2;
        std::array<std::uint64_t, chunk_pairs> inside;   // 1 for a pair the method accepts
        std::array<std::uint16_t, chunk_pairs> accepted;
        const std::size_t pairs = words.size() / 2;
        std::size_t count = 0;
        for (std::size_t first = 0; first < pairs; first += chunk_pairs) {
            const std::size_t in_chunk = std::min(pairs - first, chunk_pairs);
            const std::uint64_t* const w = words.data() + 2 * first;
            for (std::size_t p = 0; p < in_chunk; ++p) {
                x[p] = 2.0 * canonical(w[2 * p]) - 1.0;
                y[p] = 2.0 * canonical(w[2 * p + 1]) - 1.0;
                r2[p] = x[p] * x[p] + y[p] * y[p];
                inside[p] = static_cast<std::uint64_t>(r2[p] <= 1.0) & static_cast<std::uint64_t>(r2[p] != 0.0);
            }
            std::size_t kept = 0;
            for (std::size_t p = 0; p < in_chunk; ++p) {
                accepted[kept] = static_cast<std::uint16_t>(p);
                kept += inside[p];
            }
            for (std::size_t k = 0; k < kept; ++k)
                log_r2[k] = std::log(r2[accepted[k]]);
            double* const out = normals.data() + count;
            std::uint32_t* const ends = pair_end.data() + count / 2;
            for (std::size_t k = 0; k < kept; ++k) {
                const std::size_t p = accepted[k];
                const double mult = std::sqrt(-2 * log_r2[k] / r2[p]);
                out[2 * k] = y[p] * mult;
                out[2 * k + 1] = x[p] * mult;
                ends[k] = static_cast<std::uint32_t>(2 * (first + p) + 2);
            }
            count += 2 * kept;
        }
        normal_count = count;
    }
};

// Hands `wanted` normals of `block` to `take` and, when they are the last
// ones, leaves `rng` as after the pair of the last normal taken.
template <class Take>
void take_normals(const NormalBlock& block, std::size_t wanted, bool last, std::mt19937_64& rng, Take& take)
{
    take(block.normals.data(), wanted);
    if (last && wanted > 0) {
        BulkEngine after = block.engine_before;
        after.discard(block.pair_end[(wanted - 1) / 2]);
        rng = after.engine();
    }
}

// n unit normals in order, as std::normal_distribution<double>(0, 1) draws
// them from `rng`, handed to `take(normals, count)` block by block, with the
// engine left exactly where that distribution would leave it. With
// DrawThreads::helpers this thread draws the engine's words and takes the
// normals while two worker threads compute the normals of the blocks in
// between, a few blocks ahead; with DrawThreads::caller this thread does it
// all, in small blocks.
template <class Take>
void draw_unit_normals(std::mt19937_64& rng, std::size_t n, DrawThreads threads, Take&& take)
{
    if (n == 0)
        return;
    // About pi/4 of the pairs are accepted; a little less, so that the last
    // block needed is rarely found missing only at the end.
    constexpr std::size_t expected_normals = NormalBlock::shared_block_words * 78 / 100;
    // A draw that one shared block covers gains nothing from the helpers:
    // this thread would only wait for that one block, a hundred thousand
    // normals for a short recording's few thousand.
    if (n <= expected_normals)
        threads = DrawThreads::caller;
    BulkEngine engine(rng);
    // The blocks are made as they are first needed and kept by the thread
    // for its next draw: megabytes that a grader drawing hundreds of times
    // would otherwise have the system clear afresh at every draw. A draw
    // never starts another on its own thread, so one set per thread is
    // enough.
    if (threads == DrawThreads::caller) {
        thread_local NormalBlock own(engine, NormalBlock::own_block_words);
        for (std::size_t done = 0; done < n;) {
            own.engine_before = engine;
            engine.fill(own.words.data(), own.words.size());
            own.convert();
            const std::size_t wanted = std::min(n - done, own.normal_count);
            done += wanted;
            take_normals(own, wanted, done == n, rng, take);
        }
        return;
    }

    constexpr std::size_t in_flight = 6;
    thread_local std::vector<NormalBlock> blocks;
    blocks.reserve(in_flight);
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<NormalBlock*> to_convert;
    const auto work = [&](const std::stop_token& stop) {
        for (;;) {
            NormalBlock* block = nullptr;
            {
                std::unique_lock lock(mutex);
                if (!changed.wait(lock, stop, [&] { return !to_convert.empty(); }))
                    return;
                block = to_convert.front();
                to_convert.pop_front();
            }
            block->convert();
            {
                const std::lock_guard lock(mutex);
                block->converted = true;
            }
            changed.notify_all();
        }
    };
    // Declared after what they use: each is told to stop and joined first,
    // also when this function leaves by an exception.
    std::array<std::jthread, 2> workers{std::jthread(work), std::jthread(work)};

    std::size_t launched = 0;
    std::size_t taken = 0;
    std::size_t done = 0;
    while (done < n) {
        while (launched - taken < in_flight &&
               (launched == taken || done + (launched - taken) * expected_normals < n)) {
            if (launched == blocks.size() && blocks.size() < in_flight)
                blocks.emplace_back(engine, NormalBlock::shared_block_words);
            NormalBlock& block = blocks[launched % in_flight];
            block.engine_before = engine;
            engine.fill(block.words.data(), block.words.size());
            {
                const std::lock_guard lock(mutex);
                block.converted = false;
                to_convert.push_back(&block);
            }
            changed.notify_one();
            ++launched;
        }
        NormalBlock& oldest = blocks[taken % in_flight];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return oldest.converted; });
        }
        ++taken;
        const std::size_t wanted = std::min(n - done, oldest.normal_count);
        done += wanted;
        take_normals(oldest, wanted, done == n, rng, take);
    }
}

// out[i] = (in[i] + sigma unit[i]) per_unit as float, for i < count;
// returns the larger of `peak` and the largest |in[i] + sigma unit[i]|.
// The peak is kept in four lanes, each the running maximum of its samples:
// the largest of them is the one of them all, whatever the order.
SORVANE_VECTOR_CLONES double add_scaled_noise(const float* in, const double* unit, float* out, std::size_t count,
                                              double sigma, double per_unit, double peak)
{
    using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
    using Bits = std::int64_t __attribute__((vector_size(4 * sizeof(double))));
    constexpr std::size_t lanes = 4;
    const Bits magnitude = Bits{} + std::numeric_limits<std::int64_t>::max();
    Lanes lane_peak = Lanes{} + peak;
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const Lanes noise{unit[i], unit[i + 1], unit[i + 2], unit[i + 3]};
        const Lanes sum = Lanes{static_cast<double>(in[i]), static_cast<double>(in[i + 1]),
                                static_cast<double>(in[i + 2]), static_cast<double>(in[i + 3])} +
                          sigma * noise;
        const Lanes scaled = sum * per_unit;
        for (std::size_t k = 0; k < lanes; ++k)
            out[i + k] = static_cast<float>(scaled[k]);
        // |sum|, as std::abs makes it: the sign bit cleared.
        const Lanes size = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(sum) & magnitude);
        lane_peak = lane_peak < size ? size : lane_peak;
    }
    for (std::size_t k = 0; i < count; ++i, ++k) {
        const double sum = static_cast<double>(in[i]) + sigma * unit[i];
        out[i] = static_cast<float>(sum * per_unit);
        lane_peak[k] = std::max(lane_peak[k], std::abs(sum));
    }
    return std::max(std::max(lane_peak[0], lane_peak[1]), std::max(lane_peak[2], lane_peak[3]));
}

}  // namespace

NoiseResult add_noise(const Samples& clean, const NoiseSettings& settings, std::mt19937_64& rng)
{
    return add_noise(clean, mean_power(clean), settings, rng);
}

NoiseResult add_noise(const Samples& clean, double clean_power, const NoiseSettings& settings,
                      std::mt19937_64& rng, Progress* progress, Samples storage, DrawThreads threads)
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
    if (storage.capacity() >= clean.size()) {
        storage.resize(clean.size());
        result.samples = std::move(storage);
    } else {
        result.samples = large_vector<float>(clean.size());
    }
    const double unit_of_sum = std::max(1.0, sigma);
    const double per_unit = 1.0 / unit_of_sum;
    // The drawn noise's power is only told in amplitude mode.
    const bool measure_energy = settings.mode == NoiseMode::amplitude;
    double noise_energy = 0.0;
    double peak = 0.0;
    std::size_t at = 0;
    start_progress(progress, clean.size());
    draw_unit_normals(rng, clean.size(), threads, [&](const double* unit, std::size_t count) {
        peak = add_scaled_noise(clean.data() + at, unit, result.samples.data() + at, count, sigma, per_unit, peak);
        if (measure_energy) {
            double energy = noise_energy;
            for (std::size_t j = 0; j < count; ++j) {
                const double noise = sigma * unit[j];
                energy += noise * noise;
            }
            noise_energy = energy;
        }
        at += count;
        advance_progress(progress, count);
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
