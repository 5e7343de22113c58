/*
 * Turns float samples into a mono 16-bit PCM WAV file. write_wav16 builds the whole image in
 * memory through encode_wav16, which appends a 44-byte header and then the samples in
 * little-endian order, and passes it on to be written atomically.
 */
#include "audio/wav_writer.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/huge_pages.h"

#include <cmath>
#include <limits>
#include <string>

namespace sorvane {
namespace {

constexpr std::size_t header_bytes = 44;

void put_tag(std::vector<unsigned char>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

// Low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void put_u16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFFu));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put_u32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFFu));
}

}  // namespace

std::int16_t to_pcm16(float value)
{
    // NaN would pass both range tests below, and converting it to an integer is undefined, so it
    // becomes silence.
    if (std::isnan(value))
        return 0;
    if (value > 1.0f)
        value = 1.0f;
    if (value < -1.0f)
        value = -1.0f;
    // The cast drops the fraction: 0.5 gives 16383 and -1 gives -32767, so -32768 never occurs.
    return static_cast<std::int16_t>(value * 32767.0f);
}

std::vector<unsigned char> encode_wav16(int sample_rate, std::span<const float> samples)
{
    if (sample_rate <= 0)
        throw Error("invalid sample rate " + std::to_string(sample_rate) + " Hz");
    // The RIFF size field holds 36 plus the data size in 32 bits, which allows at most 2147483629
    // samples.
    constexpr std::uint64_t max_data = std::numeric_limits<std::uint32_t>::max() - 36;
    const std::uint64_t data_size = 2 * static_cast<std::uint64_t>(samples.size());
    if (data_size > max_data) {
        throw Error("the signal is too long for a WAV file (" + std::to_string(samples.size()) +
                    " samples, at most " + std::to_string(max_data / 2) + ")");
    }
    const auto rate = static_cast<std::uint32_t>(sample_rate);

    std::vector<unsigned char> out;
    out.reserve(header_bytes + data_size);
    // Comes before the first byte is written, so that the advice is in place when the pages are
    // first touched.
    advise_huge_pages(out.data(), out.capacity());
    put_tag(out, "RIFF");
    // Counts everything after this field: one sample gives 38 in a 46-byte file.
    put_u32(out, static_cast<std::uint32_t>(36 + data_size));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, rate);
    put_u32(out, 2 * rate);  // byte rate; fits, since rates stay far below 2^31
    put_u16(out, 2);         // block align
    put_u16(out, 16);        // bits per sample
    put_tag(out, "data");
    put_u32(out, static_cast<std::uint32_t>(data_size));
    for (float v : samples)
        put_u16(out, static_cast<std::uint16_t>(to_pcm16(v)));
    return out;
}

void write_wav16(const std::filesystem::path& path, int sample_rate, std::span<const float> samples)
{
    write_file_atomically(path, encode_wav16(sample_rate, samples));
}

}  // namespace sorvane
