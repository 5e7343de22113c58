#pragma once

#include <cstddef>
#include <vector>

namespace sorvane {

// Asks the kernel to back the whole 2 MB pages inside [data, data + bytes)
// with transparent huge pages. Call it before the memory is first written.
// Buffers of tens of megabytes (spectra, 300 dpi images) otherwise take one
// page fault per 4 KB on first touch, which on virtual machines costs more
// than the computation that fills them. A no-op where unsupported.
void advise_huge_pages(void* data, std::size_t bytes);

// n value-initialised elements in memory advised as above before the first
// write: for the signal-sized buffers of a long recording.
template <class T>
[[nodiscard]] std::vector<T> large_vector(std::size_t n)
{
    std::vector<T> v;
    v.reserve(n);
    advise_huge_pages(v.data(), n * sizeof(T));
    v.resize(n);
    return v;
}

// Gives the memory of whole pages between `used` and `used + spare` bytes
// back to the system: their contents are lost and read as zeros afterwards.
// A no-op where unsupported.
void release_pages(void* used, std::size_t spare);

// Releases the memory of the capacity of v beyond its size, which stays
// allocated (and reads as zeros): for a buffer that keeps a part of what it
// held.
template <class T>
void release_unused_capacity(std::vector<T>& v)
{
    release_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace sorvane
