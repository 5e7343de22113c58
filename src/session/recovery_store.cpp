/*
 * Keeps a window's unsaved work in a file that outlives a crash, and turns a Session into the text
 * of that file and back. The RecoveryStore constructor claims a slot by locking a freshly named
 * lock file; write() and remove() then act on the document beside it until the destructor lets the
 * lock go. claim_orphans() tries the same kind of lock on the other documents in the folder, and
 * those it wins are read with read_orphan() and deleted with discard_orphan(). recovery_document()
 * and parse_recovery_document() touch no recovery files: they convert to and from JSON text.
 */
#include "session/recovery_store.h"

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/regular_file.h"
#include "session/session.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

namespace sorvane {

namespace {

constexpr const char* document_extension = ".sorvane-recovery";
constexpr const char* lock_extension = ".lock";

// Opens (creating when missing) and locks `path` without waiting; -1 when
// another process holds the lock. Throws when the file cannot be opened.
int try_lock(const std::filesystem::path& path)
{
    // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy would
    // hold the lock after the window is gone. O_NOFOLLOW makes the open fail when the last part of
    // the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw Error("cannot open the recovery lock " + path.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // The lock lasts as long as this descriptor stays open, so the caller must keep it and close
    // it to let go.
    return fd;
}

std::string new_token()
{
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> bits;
    const std::uint64_t random = (std::uint64_t{device()} << 32) ^ device() ^ bits(device);
    char text[48];
    // Process 1234 with the random bits 0x2a gives "1234-000000000000002a".
    std::snprintf(text, sizeof text, "%d-%016llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(random));
    return text;
}

std::filesystem::path lock_of(const std::filesystem::path& document)
{
    std::filesystem::path lock = document;
    // "1234-2a.sorvane-recovery" becomes "1234-2a.lock" in the same folder, so the lock can be
    // found from the document's path alone.
    lock.replace_extension(lock_extension);
    return lock;
}

}  // namespace

std::filesystem::path RecoveryStore::default_folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // An empty or relative value is passed over and HOME is tried instead, so the folder does not
    // depend on the working directory.
    if (state != nullptr && state[0] == '/')
        return std::filesystem::path(state) / "sorvane" / "recovery";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        throw Error("there is no home folder to keep a recovery file in (HOME is not set)");
    return std::filesystem::path(home) / ".local" / "state" / "sorvane" / "recovery";
}

RecoveryStore::RecoveryStore(std::filesystem::path folder) : folder_(std::move(folder))
{
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec)
        throw Error("cannot make the recovery folder " + folder_.string() + ": " + ec.message());
    // Applies to a folder that was there already as well; replace drops the bits of group and
    // others.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    // A token another window has taken already is locked: draw another.
    for (int attempt = 0; attempt < 8 && own_.fd < 0; ++attempt) {
        document_ = folder_ / (new_token() + document_extension);
        own_.lock_file = lock_of(document_);
        own_.fd = try_lock(own_.lock_file);
    }
    if (own_.fd < 0)
        throw Error("cannot claim a recovery file in " + folder_.string());
}

RecoveryStore::~RecoveryStore()
{
    std::error_code ec;
    // A document still on disk has to stay claimable, so its lock file is removed only when there
    // is no document.
    if (!std::filesystem::exists(document_, ec))
        std::filesystem::remove(own_.lock_file, ec);
    ::close(own_.fd);
    // Orphans claimed but not discarded keep their files, so a later store can claim them again.
    for (const HeldLock& held : claimed_)
        ::close(held.fd);
}

void RecoveryStore::write(std::string_view document)
{
    write_file_atomically(document_, std::span(reinterpret_cast<const unsigned char*>(document.data()),
                                               document.size()));
}

void RecoveryStore::remove()
{
    std::error_code ec;
    // A document that was not written yet is no error. The lock stays held, so write() can use the
    // slot again.
    std::filesystem::remove(document_, ec);
}

std::vector<OrphanedRecovery> RecoveryStore::claim_orphans()
{
    std::vector<OrphanedRecovery> orphans;
    std::error_code ec;
    // A folder that cannot be opened gives an empty loop and so no orphans.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() != document_extension || path == document_)
            continue;
        // is_regular_file() follows links, so a link to a regular file is refused by the second
        // test.
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec))
            continue;
        const bool claimed_already = std::any_of(claimed_.begin(), claimed_.end(), [&](const HeldLock& held) {
            return held.lock_file == lock_of(path);
        });
        if (claimed_already)
            continue;
        // Creates the lock file when it is missing, so a document left without one can still be
        // claimed.
        const int fd = try_lock(lock_of(path));
        if (fd < 0)
            continue;   // its window is still open
        // Recorded for discard_orphan() and the destructor to close; a later claim_orphans() skips
        // the document because of this entry.
        claimed_.push_back({lock_of(path), fd});
        orphans.push_back({path, entry.last_write_time(ec)});
    }
    std::sort(orphans.begin(), orphans.end(),
              [](const OrphanedRecovery& a, const OrphanedRecovery& b) { return a.written > b.written; });
    return orphans;
}

std::string RecoveryStore::read_orphan(const OrphanedRecovery& orphan, std::uintmax_t max_bytes) const
{
    RegularFile file(orphan.document);
    if (!file.is_open())
        throw Error("the recovery file " + orphan.document.string() + " " + file.problem_text());
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (file.size_bytes() > max_bytes)
        throw Error("the recovery file " + orphan.document.string() + " is larger than a document can be");
    std::string text(static_cast<std::size_t>(file.size_bytes()), '\0');
    // A file that gave fewer bytes than its size is cut to what was read, without trailing zeros.
    text.resize(file.read(std::span(text.data(), text.size())));
    return text;
}

void RecoveryStore::discard_orphan(const OrphanedRecovery& orphan)
{
    const std::filesystem::path lock = lock_of(orphan.document);
    std::error_code ec;
    // The document goes first, while the lock is still held, so no other window can claim it
    // halfway through.
    std::filesystem::remove(orphan.document, ec);
    const auto held = std::find_if(claimed_.begin(), claimed_.end(),
                                   [&](const HeldLock& h) { return h.lock_file == lock; });
    if (held != claimed_.end()) {
        std::filesystem::remove(lock, ec);
        ::close(held->fd);
        claimed_.erase(held);
    }
}

namespace {

// The project text is written as if the project lay beside its recording,
// so that the recording's path is a plain file name there and reads back as
// the same absolute path.
std::filesystem::path text_base(const std::filesystem::path& recording)
{
    return recording.empty() ? std::filesystem::path("/recovered.sorvane")
                             : recording.parent_path() / "recovered.sorvane";
}

}  // namespace

std::string recovery_document(const Session& session)
{
    const Project project = session.to_project();
    const std::filesystem::path base = text_base(project.recording_path);
    // The ordered type writes the fields in the order set here, format and version first.
    nlohmann::ordered_json json;
    json["format"] = "sorvane-recovery";
    json["format_version"] = 1;
    // Stored because parse_project() needs the same base to turn the recording's file name back
    // into its path.
    json["base"] = base.string();
    json["project_path"] = session.project_path().string();
    json["project"] = project_text(base, project);
    return json.dump(2) + "\n";
}

RecoveredWork parse_recovery_document(const std::string& text)
{
    const auto damaged = [](const std::string& why) {
        return Error("the recovery file is damaged: " + why);
    };
    // With exceptions switched off, bad JSON gives a discarded value, which is reported below as
    // an Error like the other kinds of damage.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw damaged("it is not the JSON text of a recovery file");
    const auto text_field = [&](const char* key) {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            throw damaged(std::string("its field '") + key + "' is missing or not a text");
        return found->get<std::string>();
    };
    if (text_field("format") != "sorvane-recovery")
        throw damaged("it is not a recovery file");
    const auto version = json.find("format_version");
    // The type is tested before get<int>(). A version written as 1.0 is not an integer in JSON
    // terms here and is refused.
    if (version == json.end() || !version->is_number_integer() || version->get<int>() != 1)
        throw damaged("its format version is not 1");
    RecoveredWork work;
    work.project = parse_project(text_field("project"), text_field("base"));
    work.project_path = text_field("project_path");
    return work;
}

}  // namespace sorvane
