#pragma once

#include <cstddef>

namespace sorvane {

// Asks the kernel to back the whole 2 MB pages inside [data, data + bytes)
// with transparent huge pages. Call it before the memory is first written.
// Buffers of tens of megabytes (spectra, 300 dpi images) otherwise take one
// page fault per 4 KB on first touch, which on virtual machines costs more
// than the computation that fills them. A no-op where unsupported.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace sorvane
