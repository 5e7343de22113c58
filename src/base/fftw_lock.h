#pragma once

#include <mutex>

namespace sorvane {

// FFTW's planner is not thread-safe: every plan of every library of the
// program is made and destroyed under this one lock (executing plans needs
// none). It lives at the bottom so that each layer that plans takes the same
// lock.
[[nodiscard]] std::mutex& fftw_planner_mutex();

}  // namespace sorvane
