#include "media/audio_loader.h"

#include "base/error.h"
#include "base/float_scan.h"
#include "base/huge_pages.h"
#include "base/regular_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace sorvane {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

bool is_float_format(int format)
{
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// What the chunks of a RIFF/WAVE header declare, read directly: libsndfile
// refuses a zero sample rate or channel count with an internal-sounding
// message, and silently shortens a data chunk that runs past the end.
struct WavHeaderFacts {
    std::string fault;                 // a damaged format chunk, said for the user
    std::uint64_t data_declared = 0;   // bytes the data chunk claims
    std::uint64_t data_present = 0;    // bytes that follow its header
    bool has_data = false;
};

WavHeaderFacts scan_wav_header(const RegularFile& file)
{
    WavHeaderFacts facts;
    std::uint64_t at = 0;
    const auto read = [&](char* into, std::size_t count) {
        const std::size_t got = file.read_at(at, std::span(into, count));
        at += got;
        return got == count;
    };
    char riff[12] = {};
    if (!read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return facts;
    const std::uint64_t file_size = file.size_bytes();
    for (int chunk = 0; chunk < 64; ++chunk) {
        char header[8] = {};
        if (!read(header, 8))
            return facts;
        std::uint32_t size = 0;
        std::memcpy(&size, header + 4, 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            unsigned char fmt[16] = {};
            if (size < 16 || !read(reinterpret_cast<char*>(fmt), 16)) {
                facts.fault = "the WAV format chunk is cut short";
                return facts;
            }
            at += size - 16 + (size & 1u);
            const auto byte = [&fmt](int i) { return static_cast<std::uint32_t>(fmt[i]); };
            const unsigned channels = byte(2) | (byte(3) << 8u);
            const std::uint32_t rate = byte(4) | (byte(5) << 8u) | (byte(6) << 16u) | (byte(7) << 24u);
            if (channels == 0)
                facts.fault = "the file declares 0 audio channels; a recording needs at least one";
            else if (channels > 1024)
                facts.fault = "the file declares " + std::to_string(channels) +
                              " audio channels, more than any recording has; the header is damaged";
            else if (rate == 0)
                facts.fault = "the file declares a sample rate of 0 Hz; a recording needs a positive "
                              "sample rate";
            if (!facts.fault.empty())
                return facts;
            continue;
        }
        if (std::memcmp(header, "data", 4) == 0) {
            facts.has_data = true;
            facts.data_declared = size;
            facts.data_present = file_size > at ? file_size - at : 0;
            return facts;
        }
        // Before the samples, a chunk that claims more than the file holds
        // is damage, and one that libsndfile can spend minutes reading.
        const std::uint64_t follow = file_size > at ? file_size - at : 0;
        if (size > follow) {
            std::string id;
            for (const char c : std::string_view(header, 4))
                id += c >= ' ' && c <= '~' ? c : '?';
            facts.fault = "the file is damaged: its '" + id + "' chunk claims " + std::to_string(size) +
                          " bytes, but only " + std::to_string(follow) +
                          " follow; copy or export the recording again";
            return facts;
        }
        at += size + (size & 1u);
    }
    return facts;
}

// Why a path is no recording that can be opened, for the user.
std::string describe_unopened(const std::filesystem::path& path, const RegularFile& file)
{
    const std::string name = path.filename().string();
    switch (file.problem()) {
    case FileProblem::none: break;
    case FileProblem::missing: return "the file " + name + " does not exist";
    case FileProblem::folder: return name + " is a folder, not an audio file";
    case FileProblem::link_loop:
        return name + " is a loop of symbolic links that never reaches a file; point to the recording itself";
    case FileProblem::named_pipe:
    case FileProblem::device:
    case FileProblem::socket:
        return name + " " + file.problem_text() + ", not an audio file. Choose a WAV, FLAC, OGG or AIFF recording";
    case FileProblem::not_permitted:
    case FileProblem::other: return name + " " + file.problem_text() + "; check that the file can be read";
    }
    return name + " cannot be opened";
}

// Why libsndfile could not open a file whose header scan found nothing wrong.
std::string describe_open_failure(const std::filesystem::path& path)
{
    return path.filename().string() + " is not a readable audio file (" + sf_strerror(nullptr) +
           "). Choose a WAV, FLAC, OGG or AIFF recording";
}

}  // namespace

void normalise_peak(Samples& samples)
{
    const float peak = max_abs(samples);
    if (!(peak > 0.0f))
        return;
    divide_and_scale(samples, peak, 0.95f);
}

LoadedAudio load_audio(const std::filesystem::path& path, Progress* progress)
{
    // Opened here rather than by libsndfile, so that a FIFO or a device is
    // refused instead of waited on. libsndfile gets a descriptor of its own:
    // it closes the one it is given when it cannot read the file, even when
    // asked not to.
    const RegularFile source(path);
    if (!source.is_open())
        throw Error(describe_unopened(path, source));
    // A damaged WAV header is refused before libsndfile parses it (see
    // scan_wav_header).
    const WavHeaderFacts wav = scan_wav_header(source);
    if (!wav.fault.empty())
        throw Error(wav.fault);
    const int descriptor = source.duplicate();
    if (descriptor < 0)
        throw Error(path.filename().string() + " cannot be opened: too many files are open");
    SF_INFO info{};
    SndfileHandle file(sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE));
    if (!file)
        throw Error(describe_open_failure(path));

    if (info.samplerate <= 0)
        throw Error("the file declares a sample rate of " + std::to_string(info.samplerate) +
                    " Hz; a recording needs a positive sample rate");
    if (info.channels <= 0)
        throw Error("the file declares no audio channels");
    // A data chunk that claims more than the file holds is a recording cut
    // short (an interrupted copy or download). Streaming writers that leave
    // the size open write 0 or 0xFFFFFFFF there; those are taken as they come.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        if (wav.has_data && wav.data_declared != 0 && wav.data_declared != 0xFFFFFFFFu &&
            wav.data_declared > wav.data_present)
            throw Error("the file is cut short: its data chunk declares " +
                        std::to_string(wav.data_declared) + " bytes of samples but only " +
                        std::to_string(wav.data_present) +
                        " follow; copy or export the recording again");
    }
    if (info.frames <= 0)
        throw Error("the file holds no samples; choose a recording that is not empty");

    // libsndfile clips nothing and scales integer PCM to [-1, 1) when reading
    // floats; unsigned 8-bit data comes back centred on 0.
    const auto channels = static_cast<std::size_t>(info.channels);
    const auto frames = static_cast<std::size_t>(info.frames);
    // The frame count is the header's claim, and a damaged header can claim
    // billions of frames in a file of a hundred bytes. Memory is set aside
    // for what the file can plausibly hold (16 frames a byte is beyond any
    // usual compression) and grows only as samples actually arrive.
    const std::uintmax_t plausible = std::uintmax_t{source.size_bytes()} * 16 + 4096;
    Samples mono = large_vector<float>(static_cast<std::size_t>(std::min<std::uintmax_t>(frames, plausible)));
    // Several channels are read in blocks and averaged, so that a long
    // multi-channel file never needs a second full-size interleaved buffer;
    // one channel is read straight into place. A block holds a fixed number
    // of samples (32768 frames of stereo) whatever the channel count, and
    // no more frames than the header claims: a damaged header declaring
    // 1024 channels would otherwise have 128 MB set aside and zeroed for a
    // file of a few bytes.
    constexpr std::size_t block_samples = 1 << 16;
    constexpr std::size_t growth_frames = 1 << 15;
    // One channel is read in larger pieces, so that progress is told and a
    // cancellation seen a few hundred times an hour of audio.
    constexpr std::size_t mono_block_frames = 1 << 18;
    const std::size_t block_frames = std::min(frames, std::max<std::size_t>(block_samples / channels, 1));
    Samples block(channels == 1 ? 0 : block_frames * channels);
    const float inv_channels = 1.0f / static_cast<float>(channels);
    std::size_t done = 0;
    start_progress(progress, frames);
    while (done < frames) {
        if (done == mono.size())
            mono.resize(std::min(frames, std::max(2 * done, done + growth_frames)));
        const std::size_t room = mono.size() - done;
        const std::size_t want = std::min(channels == 1 ? mono_block_frames : block_frames, room);
        float* target = channels == 1 ? mono.data() + done : block.data();
        const sf_count_t got = sf_readf_float(file.get(), target, static_cast<sf_count_t>(want));
        if (got <= 0)
            break;
        if (channels > 1) {
            for (std::size_t f = 0; f < static_cast<std::size_t>(got); ++f) {
                const float* frame = block.data() + f * channels;
                double sum = 0.0;
                for (std::size_t c = 0; c < channels; ++c)
                    sum += frame[c];
                mono[done + f] = static_cast<float>(sum) * inv_channels;
            }
        }
        done += static_cast<std::size_t>(got);
        advance_progress(progress, static_cast<std::uint64_t>(got));
    }
    const auto read = static_cast<sf_count_t>(done);
    if (read <= 0)
        throw Error("no samples could be read from the file (" +
                    std::string(sf_strerror(file.get())) + ")");
    mono.resize(static_cast<std::size_t>(read));

    if (is_float_format(info.format)) {
        const auto bad = std::find_if(mono.begin(), mono.end(),
                                      [](float v) { return !std::isfinite(v); });
        if (bad != mono.end())
            throw Error("the file holds a sample that is not a finite number (NaN or infinity) "
                        "at position " + std::to_string(bad - mono.begin()) +
                        "; repair or re-export the recording");
    }

    normalise_peak(mono);
    return LoadedAudio{info.samplerate, make_buffer(std::move(mono))};
}

}  // namespace sorvane
