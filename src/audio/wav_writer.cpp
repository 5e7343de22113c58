#include "audio/wav_writer.h"

#include "core/error.h"
#include "core/huge_pages.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace sorvane {
namespace {

constexpr std::size_t header_bytes = 44;

void put_tag(std::vector<unsigned char>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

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

std::string describe_errno(const std::string& what, const std::filesystem::path& path, int error)
{
    return what + " '" + path.string() + "': " + std::strerror(error);
}

// Closes and removes the temporary file unless released after the rename.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    int close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    void release() { path_.clear(); }

private:
    int fd_;
    std::string path_;
};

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
    if (sample_rate <= 0)
        throw Error("invalid sample rate " + std::to_string(sample_rate) + " Hz");
    constexpr std::uint64_t max_data = std::numeric_limits<std::uint32_t>::max() - 36;
    const std::uint64_t data_size = 2 * static_cast<std::uint64_t>(samples.size());
    if (data_size > max_data) {
        throw Error("the signal is too long for a WAV file (" + std::to_string(samples.size()) +
                    " samples, at most " + std::to_string(max_data / 2) + ")");
    }
    const auto rate = static_cast<std::uint32_t>(sample_rate);

    std::vector<unsigned char> out;
    out.reserve(header_bytes + data_size);
    advise_huge_pages(out.data(), out.capacity());
    put_tag(out, "RIFF");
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
    const std::vector<unsigned char> bytes = encode_wav16(sample_rate, samples);

    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    // A fresh name beside the target (the rename must stay within one file
    // system), created exclusively with the usual permissions under umask.
    static unsigned counter = 0;
    std::string pattern;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        pattern = (folder / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(++counter) + ".tmp"))
                      .string();
        fd = ::open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            throw Error(describe_errno("cannot create a file in", folder, errno));
    }
    TemporaryFile temporary(fd, pattern);

    const unsigned char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(temporary.fd(), data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw Error(describe_errno("cannot write", path, errno));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(temporary.fd()) != 0 || temporary.close() != 0)
        throw Error(describe_errno("cannot write", path, errno));
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        throw Error(describe_errno("cannot replace", path, errno));
    temporary.release();
}

}  // namespace sorvane
