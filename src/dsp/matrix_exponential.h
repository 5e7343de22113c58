#pragma once

#include <Eigen/Core>

namespace sorvane {

// exp(m) for a square m, equal bit for bit to Eigen's m.exp(): the same Pade
// approximant of m scaled by 2^-s, squared s times. The squaring stops early
// once a square leaves the matrix unchanged to the last bit, since every
// further square is then the same matrix. A badly scaled state-space form
// (poles 1e300 apart) asks for hundreds of squarings, and its squares reach
// such a fixed point (all zeros, or all NaN once they overflow) after a few
// dozen.
[[nodiscard]] Eigen::MatrixXd matrix_exponential(const Eigen::MatrixXd& m);

}  // namespace sorvane
