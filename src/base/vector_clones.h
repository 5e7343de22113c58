#pragma once

// SORVANE_VECTOR_CLONES before a function that runs long loops over samples
// has the compiler make it twice, for processors with AVX2 and for any
// x86-64, and picks one when the program starts. Both give the very same
// numbers: AVX2 alone adds no fused multiply-add, so every sum and product
// is rounded as written; only the number of lanes per instruction differs.
// Elsewhere the function is made once, as usual, and so under
// ThreadSanitizer, whose runtime is not ready when the choice is made at
// start-up (the program crashed before main).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
#define SORVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SORVANE_VECTOR_CLONES
#endif
