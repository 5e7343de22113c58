/*
 * Turns float samples into 16-bit mono PCM WAV data, either as one buffer in memory or streamed to
 * a file. Both routes build the header first, which also validates the rate and the length, then
 * convert samples through the same routine, so their bytes agree. Conversion runs four samples at
 * a time with a scalar tail, and the two paths must give identical values for every input.
 */
#include "media/wav_writer.h"

#include "base/atomic_file.h"
#include "base/error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace sorvane {
namespace {

constexpr std::size_t header_bytes = 44;
// Samples converted at a time while a file is written.
constexpr std::size_t block_samples = std::size_t{1} << 15;

// The array reference takes a four-letter literal with its terminating NUL, which is not copied.
// Like the other header helpers it returns the position after what it wrote, so calls chain.
unsigned char* put_tag(unsigned char* out, const char (&tag)[5])
{
    return std::copy(tag, tag + 4, out);
}

unsigned char* put_u16(unsigned char* out, std::uint16_t v)
{
    *out++ = static_cast<unsigned char>(v & 0xFFu);
    *out++ = static_cast<unsigned char>(v >> 8);
    return out;
}

unsigned char* put_u32(unsigned char* out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        *out++ = static_cast<unsigned char>((v >> shift) & 0xFFu);
    return out;
}

// The 44-byte header for `count` samples; throws for what it cannot hold.
std::array<unsigned char, header_bytes> wav16_header(int sample_rate, std::size_t count)
{
    if (sample_rate <= 0)
        throw Error("invalid sample rate " + std::to_string(sample_rate) + " Hz");
    // The RIFF size field counts everything after its own 8 bytes: 36 header bytes plus the data.
    // Reserving those 36 keeps the sum within 32 bits, which allows 2147483629 samples.
    constexpr std::uint64_t max_data = std::numeric_limits<std::uint32_t>::max() - 36;
    const std::uint64_t data_size = 2 * static_cast<std::uint64_t>(count);
    if (data_size > max_data) {
        throw Error("the signal is too long for a WAV file (" + std::to_string(count) + " samples, at most " +
                    std::to_string(max_data / 2) + ")");
    }
    const auto rate = static_cast<std::uint32_t>(sample_rate);

    std::array<unsigned char, header_bytes> header{};
    unsigned char* out = header.data();
    out = put_tag(out, "RIFF");
    out = put_u32(out, static_cast<std::uint32_t>(36 + data_size));
    out = put_tag(out, "WAVE");
    out = put_tag(out, "fmt ");
    out = put_u32(out, 16);
    out = put_u16(out, 1);  // PCM
    out = put_u16(out, 1);  // mono
    out = put_u32(out, rate);
    out = put_u32(out, 2 * rate);  // byte rate; fits, since rates stay far below 2^31
    out = put_u16(out, 2);         // block align
    out = put_u16(out, 16);        // bits per sample
    out = put_tag(out, "data");
    put_u32(out, static_cast<std::uint32_t>(data_size));
    return header;
}

void put_pcm16(unsigned char* out, std::int32_t pcm)
{
    // Conversion to unsigned wraps modulo 65536, giving the two's complement bits: -1 becomes
    // 0xFFFF.
    const auto bits = static_cast<std::uint16_t>(pcm);
    out[0] = static_cast<unsigned char>(bits & 0xFFu);
    out[1] = static_cast<unsigned char>(bits >> 8);
}

// Two little-endian bytes per sample, to_pcm16 of four samples at a time
// (compiler vector types; the same operations in the same order).
void put_samples(std::span<const float> samples, unsigned char* out)
{
    using Floats = float __attribute__((vector_size(16)));
    using Ints = std::int32_t __attribute__((vector_size(16)));
    const std::size_t n = samples.size();
    std::size_t k = 0;
    // Ten samples make two groups of four here and leave two for the scalar loop.
    for (; k + 4 <= n; k += 4, out += 8) {
        Floats v;
        std::memcpy(&v, samples.data() + k, sizeof v);
        // Only NaN differs from itself, so those lanes become 0. The clamps below would let NaN
        // through, since its comparisons are false, and it has no integer value to convert to.
        v = v == v ? v : Floats{};
        v = v > 1.0f ? Floats{1.0f, 1.0f, 1.0f, 1.0f} : v;
        v = v < -1.0f ? Floats{-1.0f, -1.0f, -1.0f, -1.0f} : v;
        const Ints pcm = __builtin_convertvector(v * 32767.0f, Ints);
        for (int j = 0; j < 4; ++j)
            put_pcm16(out + 2 * j, pcm[j]);
    }
    for (; k < n; ++k, out += 2)
        put_pcm16(out, to_pcm16(samples[k]));
}

}  // namespace

std::int16_t to_pcm16(float value)
{
    if (std::isnan(value))
        return 0;
    if (value > 1.0f)
        value = 1.0f;
    if (value < -1.0f)
        value = -1.0f;
    return static_cast<std::int16_t>(value * 32767.0f);
}

std::vector<unsigned char> encode_wav16(int sample_rate, std::span<const float> samples)
{
    const auto header = wav16_header(sample_rate, samples.size());
    std::vector<unsigned char> out(header_bytes + 2 * samples.size());
    std::copy(header.begin(), header.end(), out.begin());
    put_samples(samples, out.data() + header_bytes);
    return out;
}

void write_wav16(const std::filesystem::path& path, int sample_rate, std::span<const float> samples,
                 Progress* progress)
{
    // Built before the file is opened, so a bad rate or an oversized signal throws without
    // touching the disk.
    const auto header = wav16_header(sample_rate, samples.size());
    start_progress(progress, samples.size());
    write_file_atomically(path, [&](const ByteSink& sink) {
        sink(header);
        // One buffer serves all blocks: 70000 samples go out as 32768, 32768 and 4464. An empty
        // signal skips the loop and leaves just the header.
        std::vector<unsigned char> block(2 * std::min(block_samples, samples.size()));
        for (std::size_t start = 0; start < samples.size(); start += block_samples) {
            const auto part = samples.subspan(start, std::min(block_samples, samples.size() - start));
            put_samples(part, block.data());
            sink(std::span(block.data(), 2 * part.size()));
            advance_progress(progress, part.size());
        }
    });
}

}  // namespace sorvane
