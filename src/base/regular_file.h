#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace sorvane {

// Why a path could not be opened as a regular file.
enum class FileProblem {
    none,
    missing,         // no such file (or a folder on the way is missing)
    folder,
    named_pipe,      // a FIFO: reading would wait for a writer
    device,
    socket,
    link_loop,       // symbolic links that lead back to themselves
    not_permitted,
    other,           // another failure of the system
};

// A file opened for reading, only when the path leads to a regular file.
// A named pipe (FIFO), a device or a socket is refused without being
// opened, and the check is repeated on the open descriptor, so no path can
// make a reader wait for a writer that never comes or read without end.
// The descriptor is closed with the object.
class RegularFile {
public:
    // Opens `path`, following symbolic links. Never blocks and never
    // throws: problem() says whether it worked.
    explicit RegularFile(const std::filesystem::path& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    [[nodiscard]] FileProblem problem() const { return problem_; }
    // What is wrong with the path, as words that follow its name: "does not
    // exist", "is a folder", "is a named pipe (FIFO)", "is a device", "is a
    // socket", "is a loop of symbolic links", "cannot be read (permission
    // denied)", "cannot be opened (the system's reason)"; empty when open.
    [[nodiscard]] const std::string& problem_text() const { return problem_text_; }

    [[nodiscard]] int descriptor() const { return fd_; }
    // A second descriptor of the same open file (sharing its position), for
    // a library that closes what it is given; -1 when none can be made.
    [[nodiscard]] int duplicate() const;
    [[nodiscard]] std::uintmax_t size_bytes() const { return size_bytes_; }   // at opening

    // Reads into `buffer` from the current position until it is full or the
    // file ends; returns the bytes read. Throws sorvane::Error with the
    // system's reason when reading fails.
    std::size_t read(std::span<char> buffer);

    // The rest of the file as read(), but at most limit + 1 bytes: a result
    // longer than `limit` says the file is (or has grown) larger than that.
    // Memory is taken for what the file held at opening (plus one byte),
    // and more only when it has grown since.
    [[nodiscard]] std::string read_up_to(std::size_t limit);

    // Reads up to buffer.size() bytes at `offset` without moving the
    // position; returns the bytes read (fewer at the end of the file, 0 on
    // failure).
    [[nodiscard]] std::size_t read_at(std::uint64_t offset, std::span<char> buffer) const;

private:
    int fd_ = -1;
    std::uintmax_t size_bytes_ = 0;
    FileProblem problem_ = FileProblem::none;
    std::string problem_text_;
};

}  // namespace sorvane
