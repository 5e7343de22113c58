#pragma once

#include "session/recovery_store.h"

#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sorvane {

class Controller;

// Keeps a copy of the student's unsaved work in a recovery file, so that a
// crash, a power cut or a killed process loses at most the last moments,
// and offers, at the next start, to restore what such an exit left behind.
//
// After every change of the document the whole document (as a project, the
// typed texts, noise, kept designs and playback choices included) is taken
// on the GUI thread within half a second (a change that the views are not
// told of, such as a save, within 1.5 s) and written by a thread of its own,
// atomically. Saved work
// needs no copy: once the work counts as saved the file is removed. A
// normal exit (the object destroyed) removes it too; each window has a file
// of its own (see RecoveryStore).
class Recovery final : public QObject {
    Q_OBJECT
public:
    // Claims this window's recovery file in `folder`. Throws sorvane::Error
    // when the folder cannot be used.
    explicit Recovery(Controller& controller, const std::filesystem::path& folder = RecoveryStore::default_folder(),
                      QObject* parent = nullptr);
    ~Recovery() override;

    // Before any other work: when an earlier window left work behind, asks
    // (through the window's Dialogs) whether to restore it; restores it as
    // unsaved work of the project it belonged to, or deletes it. True when
    // work was restored.
    bool offer_restore();

    // Writes what is scheduled now and waits until it is on disk.
    void flush();

    [[nodiscard]] const std::filesystem::path& file() const { return store_.document_path(); }

private:
    void schedule();
    void capture();
    // Whether the work differs from what was last taken (a save changes
    // nothing in the document but makes the copy unneeded).
    [[nodiscard]] bool work_moved() const;
    void run_writer(std::stop_token stop);

    Controller& controller_;
    RecoveryStore store_;
    QTimer delay_;
    QTimer watch_;
    // What the last copy was taken of: the revision, whether it was unsaved.
    std::uint64_t taken_revision_ = 0;
    bool taken_unsaved_ = false;

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    // What the writer is to do next: a document to write, or (empty text)
    // the file to remove; nothing when it is idle.
    std::optional<std::string> pending_;
    bool busy_ = false;
    std::jthread writer_;
};

}  // namespace sorvane
