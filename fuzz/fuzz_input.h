#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace sorvane::fuzzing {

// Takes typed values off the front of a fuzzer input. When the bytes run
// out every value reads as zero (the lowest choice), so any input, however
// short, decodes to a complete case. Plain C++ so that the regression tests
// replay the same decoding with any compiler.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    // An integer in [lo, hi], lo <= hi.
    template <typename T>
    [[nodiscard]] T integer(T lo, T hi)
    {
        const auto range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
        std::uint64_t raw = 0;
        for (std::size_t taken = 0; taken < 8 && (range >> (8 * taken)) != 0; ++taken)
            raw = (raw << 8) | next_byte();
        if (range != UINT64_MAX)
            raw %= range + 1;
        return static_cast<T>(static_cast<std::uint64_t>(lo) + raw);
    }

    [[nodiscard]] bool flag() { return (next_byte() & 1u) != 0; }

    template <typename T, std::size_t N>
    [[nodiscard]] const T& pick(const T (&values)[N])
    {
        return values[integer<std::size_t>(0, N - 1)];
    }

    // Any bit pattern of a double: NaN, infinities and subnormals included.
    [[nodiscard]] double raw_double()
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | next_byte();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // A value in [lo, hi].
    [[nodiscard]] double fraction_between(double lo, double hi)
    {
        return lo + (hi - lo) * (static_cast<double>(integer<std::uint32_t>(0, UINT32_MAX)) / UINT32_MAX);
    }

private:
    std::uint8_t next_byte()
    {
        if (bytes_.empty())
            return 0;
        const std::uint8_t b = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return b;
    }

    std::span<const std::uint8_t> bytes_;
};

}  // namespace sorvane::fuzzing
