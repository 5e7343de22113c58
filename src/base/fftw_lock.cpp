/*
 * Hands out one mutex, built thread-safely on the first call.
 */
#include "base/fftw_lock.h"

namespace sorvane {

std::mutex& fftw_planner_mutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace sorvane
