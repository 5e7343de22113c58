#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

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

    // What is left of the input, taking it all.
    [[nodiscard]] std::span<const std::uint8_t> rest()
    {
        const std::span<const std::uint8_t> left = bytes_;
        bytes_ = {};
        return left;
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

// Writes the bytes from which FuzzInput reads back the same values, call for
// call: for seed inputs that start the fuzzer from chosen cases.
class FuzzOutput {
public:
    // A value in [lo, hi], as integer<T>(lo, hi) reads it.
    template <typename T>
    void integer(T value, T lo, T hi)
    {
        const auto range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
        const auto offset = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(lo);
        std::size_t width = 0;
        while (width < 8 && (range >> (8 * width)) != 0)
            ++width;
        for (std::size_t i = width; i-- > 0;)
            bytes_.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
    }

    void flag(bool value) { bytes_.push_back(value ? 1 : 0); }

    void raw_double(double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 7; i >= 0; --i)
            bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }

    // The nearest value fraction_between(lo, hi) can read back.
    void fraction_between(double value, double lo, double hi)
    {
        const double unit = (value - lo) / (hi - lo);
        const double clamped = unit < 0.0 ? 0.0 : unit > 1.0 ? 1.0 : unit;
        integer<std::uint32_t>(static_cast<std::uint32_t>(clamped * UINT32_MAX + 0.5), 0, UINT32_MAX);
    }

    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace sorvane::fuzzing
