#include "dsp/matrix_exponential.h"

#include <unsupported/Eigen/MatrixFunctions>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace sorvane {
namespace {

::testing::AssertionResult same_bits(const Eigen::MatrixXd& got, const Eigen::MatrixXd& expected)
{
    if (got.rows() != expected.rows() || got.cols() != expected.cols())
        return ::testing::AssertionFailure() << "size " << got.rows() << "x" << got.cols();
    for (Eigen::Index i = 0; i < got.size(); ++i) {
        if (std::memcmp(got.data() + i, expected.data() + i, sizeof(double)) != 0)
            return ::testing::AssertionFailure()
                   << "entry " << i << ": " << got.data()[i] << " instead of " << expected.data()[i];
    }
    return ::testing::AssertionSuccess();
}

// The controllable companion form of a polynomial, times dt: what the step
// and impulse responses exponentiate.
Eigen::MatrixXd companion(const std::vector<double>& den, double dt)
{
    const auto n = static_cast<Eigen::Index>(den.size() - 1);
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
        a(0, j) = -den[static_cast<std::size_t>(j) + 1] / den[0] * dt;
    for (Eigen::Index i = 1; i < n; ++i)
        a(i, i - 1) = dt;
    return a;
}

// Whatever the scale, the result is Eigen's own exp() to the last bit: the
// squaring that stops at a fixed point stops only where further squares
// would change nothing. The table holds matrices that need no squaring,
// many squarings of a finite result, squares that decay to exact zeros,
// squares that overflow to inf and NaN, and non-finite entries.
TEST(MatrixExponential, EqualsEigensExpBitForBit)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double w = 2.0 * 3.141592653589793 * 1000.0;
    struct Case {
        std::string name;
        Eigen::MatrixXd m;
    };
    std::vector<Case> cases = {
        {"zero", Eigen::MatrixXd::Zero(3, 3)},
        {"small", companion({1.0, 0.4, 1.0}, 0.01)},
        {"rotation over 100 turns", (Eigen::MatrixXd(2, 2) << 0.0, -200.0 * 3.141592653589793,
                                     200.0 * 3.141592653589793, 0.0).finished()},
        {"decays to zero", (Eigen::MatrixXd(1, 1) << -1e200).finished()},
        {"poles 1e300 apart", companion({1.0, 1e300, 1.0}, 0.05)},
        {"overflows", companion({1.0, -1e150, 1e-10, 3.0}, 1e10)},
        {"butterworth at 1 kHz over 1 s", companion({1.0, 2.613 * w, 3.414 * w * w, 2.613 * w * w * w,
                                                     w * w * w * w}, 1.0)},
        {"infinite entry", (Eigen::MatrixXd(2, 2) << -1.0, inf, 0.0, -2.0).finished()},
        {"NaN entry", (Eigen::MatrixXd(2, 2) << -1.0, nan, 1.0, -2.0).finished()},
    };
    // Badly scaled companion forms of every size up to 21, coefficients
    // spread over the whole double range (a fixed seed: the same each run).
    std::mt19937_64 engine(19);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    std::uniform_real_distribution<double> time_exponent(-8.0, 8.0);
    for (std::size_t order = 1; order <= 21; ++order) {
        for (int draw = 0; draw < 4; ++draw) {
            std::vector<double> den(order + 1);
            for (double& c : den)
                c = ((engine() & 1u) != 0 ? -1.0 : 1.0) * std::pow(10.0, exponent(engine) / static_cast<double>(order));
            cases.push_back({"order " + std::to_string(order) + " draw " + std::to_string(draw),
                             companion(den, std::pow(10.0, time_exponent(engine)))});
        }
    }
    for (const Case& c : cases)
        EXPECT_TRUE(same_bits(matrix_exponential(c.m), c.m.exp())) << c.name;
}

}  // namespace
}  // namespace sorvane
