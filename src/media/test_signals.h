#pragma once

#include "base/sample_buffer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// Signals made for probing a filter, generated instead of loaded.
//  sine:     A sin(2 pi f t), at the first frequency.
//  square:   the square wave of frequency f built from its odd harmonics
//            below half the sample rate, (4 A / pi) sum sin(2 pi k f t) / k:
//            band-limited, so nothing folds back (the ringing at each edge
//            overshoots A by about 9 %).
//  sawtooth: the rising sawtooth from its harmonics below half the sample
//            rate, (2 A / pi) sum (-1)^(k+1) sin(2 pi k f t) / k.
//  impulse:  A at the first sample, 0 after.
//  step:     A from the first sample on.
//  sweep:    a sine whose frequency runs from the first frequency to
//            `to_hz` over the duration, linearly in Hz, or exponentially
//            (log_sweep) so that each octave takes the same time.
//  white, pink, brown: Gaussian noise whose power density falls by 0, 3 and
//            6 dB per octave, drawn from `seed` (the same seed gives the same
//            noise), without DC, scaled to a peak of A.
//  tones:    the sum of sines at every frequency, each of amplitude
//            A / count, so the sum never exceeds A.
enum class TestSignalKind { sine, square, sawtooth, impulse, step, sweep, white, pink, brown, tones };

struct TestSignalRequest {
    TestSignalKind kind = TestSignalKind::sine;
    std::vector<double> frequencies_hz{440.0};
    std::optional<double> to_hz;   // sweep end; absent: 20 kHz, or 0.45 of the rate when lower
    bool log_sweep = false;
    double amplitude = 0.5;        // peak, 0 < A <= 1
    double duration_s = 5.0;       // 0 < duration <= max_duration_s
    int sample_rate = 44100;       // min_rate .. max_rate Hz
    std::uint64_t seed = 1;
    friend bool operator==(const TestSignalRequest&, const TestSignalRequest&) = default;

    static constexpr double max_duration_s = 3600.0;
    static constexpr int min_rate = 1000;
    static constexpr int max_rate = 384000;
    static constexpr std::size_t max_tones = 64;
};

// "sine", "square", "sawtooth", "impulse", "step", "sweep", "white",
// "pink", "brown", "tones", as the command line and the project file write them.
[[nodiscard]] std::string_view test_signal_name(TestSignalKind kind);
[[nodiscard]] std::optional<TestSignalKind> test_signal_from_name(std::string_view name);
// All names, in the order above, joined by ", " (for messages).
[[nodiscard]] std::string test_signal_names();

// Whether the kind reads its frequencies (noise, the impulse and the step do not).
[[nodiscard]] bool uses_frequency(TestSignalKind kind);

// What a user reads about the signal: "Sine 440.0 Hz, amplitude 0.50, 5.00 s
// at 44100 Hz", "Pink noise (seed 1), ...".
[[nodiscard]] std::string describe_test_signal(const TestSignalRequest& request);

// Throws sorvane::Error naming the first setting out of range and its
// bounds: a rate outside min_rate .. max_rate, a duration outside
// (0, max_duration_s] or shorter than one sample, an amplitude outside
// (0, 1], no frequency where one is used, a frequency not strictly between 0
// and half the rate, a sweep end likewise.
void check_test_signal(const TestSignalRequest& request);

// "440, 660,880" as frequencies in Hz (not yet checked against a rate).
// Throws sorvane::Error naming the first item that is not a number.
[[nodiscard]] std::vector<double> parse_frequency_list(std::string_view text);

// round(duration * rate) samples of the signal. Checks the request first.
[[nodiscard]] Samples generate_test_signal(const TestSignalRequest& request);

}  // namespace sorvane
