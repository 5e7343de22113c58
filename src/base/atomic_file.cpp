/*
 * Replaces a file as a whole by writing a temporary one beside it, syncing it and renaming it over
 * the target. The overload taking a span wraps its bytes in a producer for the other one, which
 * does the work. A TemporaryFile owns the descriptor and the name meanwhile, so an exception from
 * the producer, a write or the rename closes and unlinks it.
 */
#include "base/atomic_file.h"

#include "base/error.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace sorvane {
namespace {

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
    // fd_ is cleared even when close fails, so the destructor can't close a number that another
    // thread may have been given since.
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

void write_file_atomically(const std::filesystem::path& path, std::span<const unsigned char> bytes)
{
    write_file_atomically(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

void write_file_atomically(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& produce)
{
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    // A fresh name beside the target, created exclusively with the usual
    // permissions under umask.
    static std::atomic<unsigned> counter{0};
    std::string pattern;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // For a.wav in /d, process 12 and count 3 this is /d/.a.wav.12.3.tmp; the count keeps
        // threads of one process apart.
        pattern = (folder / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(++counter) + ".tmp"))
                      .string();
        fd = ::open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is retried, and attempt 101 is the last.
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            throw Error(describe_errno("cannot create a file in", folder, errno));
    }
    TemporaryFile temporary(fd, pattern);

    produce([&](std::span<const unsigned char> bytes) {
        const unsigned char* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            // write may take fewer bytes than asked, so data and left advance by what it reports.
            const ssize_t written = ::write(temporary.fd(), data, left);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                throw Error(describe_errno("cannot write", path, errno));
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    });
    // Errors of delayed writes can surface here, so both calls are checked before the rename
    // exposes the file.
    if (::fsync(temporary.fd()) != 0 || temporary.close() != 0)
        throw Error(describe_errno("cannot write", path, errno));
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        throw Error(describe_errno("cannot replace", path, errno));
    // The temporary name is gone after the rename; an empty path keeps the destructor from
    // unlinking it.
    temporary.release();
}

}  // namespace sorvane
