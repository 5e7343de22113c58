#pragma once

#include <complex>
#include <memory>
#include <span>
#include <vector>

namespace sorvane {

// H(s) = num(s) / den(s), both coefficient arrays ordered from the highest
// power of s down and held exactly as parsed (leading zeros included).
struct AnalogFilter {
    std::vector<double> num;
    std::vector<double> den;
    // The same arrays, coefficient by coefficient, with no tolerance.
    friend bool operator==(const AnalogFilter&, const AnalogFilter&) = default;
};

using Complex = std::complex<double>;

// The one rule for leading zero coefficients, used by the roots, the
// time responses, the digital conversion and the polynomial text: the
// coefficients from the first one that is not exactly 0 on. Any non-zero
// value, however small, is a genuine term. All zeros (or none) give an
// empty result.
[[nodiscard]] std::vector<double> without_leading_zeros(std::span<const double> coeffs);

// A root counts as real when |Im| < real_root_tolerance * |root|; its
// imaginary part is then exactly 0 in what poles() and zeros() return.
// Double roots come out of any eigenvalue solver split by about the square
// root of the rounding error, as a complex pair; this folds them back.
inline constexpr double real_root_tolerance = 1e-9;
[[nodiscard]] bool is_real_root(Complex root);

// Roots of den (poles) and num (zeros): eigenvalues of the companion matrix
// (in extended precision) after leading zero coefficients are dropped;
// trailing zeros give roots at 0. Complex roots come in exact conjugate
// pairs; roots that count as real (above) are returned with Im = 0.
[[nodiscard]] std::vector<Complex> poles(const AnalogFilter& filter);
[[nodiscard]] std::vector<Complex> zeros(const AnalogFilter& filter);

// H(jw) at each angular frequency w (rad/s). A pole on the grid gives a
// non-finite value rather than a failure.
[[nodiscard]] std::vector<Complex> frequency_response(const AnalogFilter& filter,
                                                      std::span<const double> w_rad_s);

// H(jw) at one angular frequency w (rad/s), without the vectors.
[[nodiscard]] Complex frequency_response_at(const AnalogFilter& filter, double w_rad_s);

// H(j 2 pi f) at each frequency f in Hz: the one conversion from a grid in
// Hz to the response that the Bode plot and the analysis share.
[[nodiscard]] std::vector<Complex> frequency_response_hz(const AnalogFilter& filter,
                                                         std::span<const double> f_hz);

// Group delay in seconds, tau(w) = Re(D'(jw)/D(jw)) - Re(N'(jw)/N(jw)).
[[nodiscard]] std::vector<double> group_delay(const AnalogFilter& filter,
                                              std::span<const double> w_rad_s);

struct TimeResponse {
    std::vector<double> t_s;
    std::vector<double> y;
};

// How many samples the step and impulse responses may take: the step is a
// tenth of 1/|p| for the fastest pole p, within these bounds. The defaults
// are the program's; a coarser grid (the report's fuzz target) gives the same
// responses at fewer instants. min_samples >= 2, max_samples >= min_samples.
// max_refinements bounds the evaluations of the exact response that the
// analysis spends on one instant between two samples (a crossing, a peak):
// its searches stop on their own tolerance first (at most 60 and 100 steps),
// so the default changes nothing; a small bound (the fuzz target's) gives the
// same figures less finely.
struct TimeGrid {
    std::size_t min_samples = 1000;
    std::size_t max_samples = 100000;
    int max_refinements = 100;
};

// Exact step and impulse responses at the sample times (matrix exponential of
// the state-space form), on a grid from t = 0 that resolves the fastest and the
// slowest pole. Throws sorvane::Error for an improper H.
[[nodiscard]] TimeResponse step_response(const AnalogFilter& filter, TimeGrid grid = {});
[[nodiscard]] TimeResponse impulse_response(const AnalogFilter& filter, TimeGrid grid = {});

// The step and impulse responses of a proper H at any time t >= 0, from the
// matrix exponential of the same state-space form: for finding the instant
// of a crossing or a peak between two samples of the responses above.
// The impulse response is its regular part (a direct term D*delta(t) has no
// values). Throws sorvane::Error as step_response does. It remembers the
// last instant it computed from scratch, to reach instants near it faster:
// one object serves one thread at a time.
class ExactResponse {
public:
    explicit ExactResponse(const AnalogFilter& filter);
    ~ExactResponse();
    ExactResponse(const ExactResponse&) = delete;
    ExactResponse& operator=(const ExactResponse&) = delete;

    [[nodiscard]] double step(double t_s) const;
    [[nodiscard]] double impulse(double t_s) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Frequencies spaced evenly in log10 f from f_lo_hz to sample_rate / 2, both
// ends included.
[[nodiscard]] std::vector<double> log_frequency_grid(double f_lo_hz, double sample_rate_hz,
                                                     std::size_t count);

// 20*log10(|x| + 1e-10): a zero shows as -200 dB.
[[nodiscard]] double guarded_db(double magnitude);

}  // namespace sorvane
