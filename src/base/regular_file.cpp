/*
 * Opens a path for reading only if it is a regular file, and otherwise records the reason as a
 * code and as words. The constructor checks the type by path, opens, and checks again on the
 * descriptor before it stores anything. The reading methods then loop over short and interrupted
 * system calls, and need an open file.
 */
#include "base/regular_file.h"

#include "base/error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {
namespace {

FileProblem problem_of_errno(int error)
{
    switch (error) {
    case ENOENT:
    // ENOTDIR means that a part of the path before the last is not a folder, so the file cannot
    // exist either.
    case ENOTDIR: return FileProblem::missing;
    case ELOOP: return FileProblem::link_loop;
    case EACCES:
    case EPERM: return FileProblem::not_permitted;
    default: return FileProblem::other;
    }
}

FileProblem problem_of_type(mode_t mode)
{
    if (S_ISREG(mode))
        return FileProblem::none;
    if (S_ISDIR(mode))
        return FileProblem::folder;
    if (S_ISFIFO(mode))
        return FileProblem::named_pipe;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileProblem::device;
    if (S_ISSOCK(mode))
        return FileProblem::socket;
    return FileProblem::other;
}

std::string text_of(FileProblem problem, int error)
{
    switch (problem) {
    case FileProblem::none: return {};
    case FileProblem::missing: return "does not exist";
    case FileProblem::folder: return "is a folder";
    case FileProblem::named_pipe: return "is a named pipe (FIFO)";
    case FileProblem::device: return "is a device";
    case FileProblem::socket: return "is a socket";
    case FileProblem::link_loop: return "is a loop of symbolic links";
    case FileProblem::not_permitted: return "cannot be read (permission denied)";
    case FileProblem::other: break;
    }
    // An error of 0 means that the system calls worked and only the type was refused.
    return error != 0 ? std::string("cannot be opened (") + std::strerror(error) + ")" : "is not a regular file";
}

}  // namespace

RegularFile::RegularFile(const std::filesystem::path& path)
{
    // Leaves fd_ at -1, so is_open() stays false after every refusal.
    const auto refuse = [this](FileProblem problem, int error) {
        problem_ = problem;
        problem_text_ = text_of(problem, error);
    };
    // Looked at before opening: opening a FIFO for reading waits for a
    // writer, and opening a device may act on it.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        // Saved at once, since later library calls may change errno.
        const int error = errno;
        refuse(problem_of_errno(error), error);
        return;
    }
    if (const FileProblem type = problem_of_type(before.st_mode); type != FileProblem::none) {
        refuse(type, 0);
        return;
    }
    // O_NONBLOCK keeps the open from waiting should the path have become a
    // FIFO since; the descriptor is checked again below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        refuse(problem_of_errno(error), error);
        return;
    }
    struct stat opened {};
    // Taken before close() below, which may set errno itself; 0 means that fstat worked.
    const int stat_error = ::fstat(fd, &opened) != 0 ? errno : 0;
    const FileProblem type = stat_error != 0 ? problem_of_errno(stat_error) : problem_of_type(opened.st_mode);
    if (type != FileProblem::none) {
        ::close(fd);
        refuse(type, stat_error);
        return;
    }
    // Non-blocking mode was wanted for the open only. It belongs to the open file, so duplicates
    // share it too.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Stored only after both checks, with the size of the file really opened and not the one seen
    // by path.
    fd_ = fd;
    size_bytes_ = static_cast<std::uintmax_t>(opened.st_size);
}

RegularFile::~RegularFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int RegularFile::duplicate() const
{
    return fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
}

std::size_t RegularFile::read(std::span<char> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        // One call may return fewer bytes than asked for, so only a result of 0 counts as the end
        // of the file.
        const ssize_t got = ::read(fd_, buffer.data() + done, buffer.size() - done);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Error(std::string("cannot be read (") + std::strerror(errno) + ")");
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::string RegularFile::read_up_to(std::size_t limit)
{
    std::string bytes;
    // The extra byte lets a short read prove the end: with 100 bytes and a limit of 1000, 101 are
    // asked for, 100 arrive and the loop is done. The limit must be below the largest size_t, or
    // limit + 1 would wrap to 0.
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uintmax_t>(size_bytes_, limit)) + 1;
    for (;;) {
        const std::size_t have = bytes.size();
        bytes.resize(wanted);
        // Cuts the string back to the bytes that arrived, dropping the zeros that resize added.
        bytes.resize(have + read(std::span(bytes).subspan(have)));
        if (bytes.size() < wanted || wanted > limit)
            return bytes;
        // Reached only when the file has grown: 101 becomes 202, then 404, and at most limit + 1.
        wanted = std::min(2 * wanted, limit + 1);
    }
}

std::size_t RegularFile::read_at(std::uint64_t offset, std::span<char> buffer) const
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // The end and a failure both stop here, and bytes already read still count.
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace sorvane
