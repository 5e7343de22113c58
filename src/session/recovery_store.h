#pragma once

#include "session/project.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// A recovery file left behind by a window that did not close normally (a
// crash, a power cut, a killed process).
struct OrphanedRecovery {
    std::filesystem::path document;            // the saved document text
    std::filesystem::file_time_type written;   // when it was last written
};

// The recovery files of the windows of one user, in one folder (by default
// $XDG_STATE_HOME/sorvane/recovery, else ~/.local/state/sorvane/recovery).
//
// Each window claims a slot of its own: a document file and a lock file
// named after a token unique to the process and the window, and it holds an
// advisory lock (flock) on the lock file for as long as the store lives. The
// kernel drops that lock when the process ends in any way, SIGKILL included,
// so a document whose lock nobody holds belongs to a window that is gone:
// an orphan. Two windows at once never write the same file, and a window
// that finds an orphan keeps its lock until it restores or discards it, so
// that two windows starting together do not both offer the same one.
//
// Not thread-safe: one thread writes (the window's autosave worker); the
// GUI thread only claims, lists and releases before and after it.
class RecoveryStore {
public:
    // Creates the folder (mode 0700) when missing and claims a new slot.
    // Throws sorvane::Error when the folder cannot be made or locked.
    explicit RecoveryStore(std::filesystem::path folder = default_folder());
    // Releases the slot's lock; the files stay (see remove()).
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore&) = delete;
    RecoveryStore& operator=(const RecoveryStore&) = delete;

    [[nodiscard]] static std::filesystem::path default_folder();

    // Writes the document atomically (never a half-written file) over this
    // slot's earlier one. Throws sorvane::Error on failure; the earlier
    // document is then untouched.
    void write(std::string_view document);
    // Removes this slot's document: a normal exit, or nothing left to save.
    void remove();

    [[nodiscard]] const std::filesystem::path& document_path() const { return document_; }

    // The documents of windows that are gone, newest first. Each one found
    // is locked by this store until restore_orphan() or discard_orphan().
    [[nodiscard]] std::vector<OrphanedRecovery> claim_orphans();
    // The text of a claimed orphan, at most max_bytes (larger: sorvane::Error).
    [[nodiscard]] std::string read_orphan(const OrphanedRecovery& orphan,
                                          std::uintmax_t max_bytes = 64u << 20) const;
    // Deletes a claimed orphan's files and lets go of its lock.
    void discard_orphan(const OrphanedRecovery& orphan);

private:
    struct HeldLock {
        std::filesystem::path lock_file;
        int fd = -1;
    };

    std::filesystem::path folder_;
    std::filesystem::path document_;
    HeldLock own_;
    std::vector<HeldLock> claimed_;
};

class Session;

// The text a recovery file holds: the whole document as a project (the
// recording's path kept absolute, whatever folder the recovery file is in)
// and the project file the work belongs to, if any.
[[nodiscard]] std::string recovery_document(const Session& session);

struct RecoveredWork {
    Project project;
    std::filesystem::path project_path;   // empty: the work was in no project
};

// Reads recovery_document()'s text back. Throws sorvane::Error ("the
// recovery file is damaged: ...") for a text it did not write.
[[nodiscard]] RecoveredWork parse_recovery_document(const std::string& text);

}  // namespace sorvane
