#pragma once

#include "base/progress.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

// The line on standard error that tells how far a long command has come
// ("Filtering 1:00:00 of audio… 42 %", "Projects: 3 of 12 done (25 %),
// about 0:40 left"). It is drawn only when standard error is a terminal and
// --quiet was not given, so that a log or a pipe never receives it; it is
// redrawn in place, at most ten times a second, and erased again when the
// command is done or fails, before any other message is written. What the
// command prints otherwise, and its exit status, do not change.

namespace sorvane::cli {

class ProgressLine {
public:
    explicit ProgressLine(bool quiet);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    [[nodiscard]] bool shown() const { return shown_; }

    // Draws `text` in place of the line; skipped when the last drawing was
    // less than a tenth of a second ago, unless `now`. Safe from any thread.
    void show(const std::string& text, bool now = false);
    void erase();

    // A listener for a Progress: "{stage}… {percent} %", drawn at once
    // whenever the stage changes.
    [[nodiscard]] Progress::Listener stage_listener();

private:
    void draw(const std::string& text);

    bool shown_ = false;
    std::mutex mutex_;
    bool drawn_ = false;
    std::string last_stage_;
    std::chrono::steady_clock::time_point last_draw_{};
};

// Counts finished files of a batch on a ProgressLine, with the time left
// estimated from the pace so far. Safe from any thread. `what` and `done`
// name them: "Projects" and "done" for batch, "Hand-ins" and "graded" for
// grade.
class BatchProgress {
public:
    BatchProgress(ProgressLine& line, std::size_t total, std::string what = "Projects", std::string done = "done");
    void project_done();

private:
    ProgressLine& line_;
    std::size_t total_;
    std::string what_;
    std::string done_word_;
    std::mutex mutex_;
    std::size_t done_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// "Projects: 3 of 12 done (25 %), about 0:40 left" after `elapsed_s`
// seconds; without a finished project the time left is not guessed.
[[nodiscard]] std::string batch_progress_text(std::size_t done, std::size_t total, double elapsed_s,
                                              std::string_view what = "Projects", std::string_view done_word = "done");

}  // namespace sorvane::cli
