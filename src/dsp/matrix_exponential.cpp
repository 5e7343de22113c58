#include "dsp/matrix_exponential.h"

#include <unsupported/Eigen/MatrixFunctions>

#include <cmath>
#include <cstring>

namespace sorvane {

Eigen::MatrixXd matrix_exponential(const Eigen::MatrixXd& m)
{
    // Eigen's choice for double (MatrixExponential.h): below this 1-norm a
    // Pade approximant of degree 9 or less with no squaring; above it the
    // degree-13 approximant of m / 2^s, with s the exponent of
    // l1norm / max_norm, then s squarings.
    constexpr double no_squaring_below = 2.097847961257068;
    constexpr double max_norm = 5.371920351148152;
    const double l1norm = m.cwiseAbs().colwise().sum().maxCoeff();
    int squarings = 0;
    if (std::isfinite(l1norm) && l1norm >= no_squaring_below)
        std::frexp(l1norm / max_norm, &squarings);
    if (squarings <= 0)
        return m.exp();

    // The scaled matrix has its 1-norm in [max_norm / 2, max_norm), where
    // Eigen takes the same degree-13 approximant and does not square.
    const Eigen::MatrixXd scaled = m.unaryExpr([squarings](double x) { return std::ldexp(x, -squarings); });
    Eigen::MatrixXd result = scaled.exp();
    Eigen::MatrixXd square(m.rows(), m.cols());
    const auto bytes = static_cast<std::size_t>(result.size()) * sizeof(double);
    for (int i = 0; i < squarings; ++i) {
        square.noalias() = result * result;
        if (std::memcmp(square.data(), result.data(), bytes) == 0)
            break;
        result.swap(square);
    }
    return result;
}

}  // namespace sorvane
