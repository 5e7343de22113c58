/*
 * Draws a single status line on standard error and keeps it current from two sources: stage
 * reports of a Progress, through stage_listener, and finished items counted by BatchProgress. Both
 * end in show, which drops calls that come too soon and hands the rest to draw. A mutex guards the
 * drawing state, while shown_ is settled in the constructor and read without it. The ProgressLine
 * must outlive the listeners and BatchProgress objects that refer to it.
 */
#include "cli/progress_line.h"

#include "base/text_format.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace sorvane::cli {

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);

// Columns of the terminal on standard error; the line stays one short of
// them, so that it never wraps onto a second line.
std::size_t terminal_columns()
{
    winsize size{};
    // A width of 0 or 1 falls back to 80 too, so the caller's subtraction of one leaves at least
    // one column.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return 80;
}

// `text` cut to at most `columns` characters, counting UTF-8 sequences as one.
std::string fit(const std::string& text, std::size_t columns)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx and are not counted, so "…" with its three
        // bytes is one character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u)
            continue;
        // Tested at the first byte of the next character, so the cut never splits a sequence.
        if (characters == columns)
            return text.substr(0, i);
        ++characters;
    }
    return text;
}

std::string percent(double fraction)
{
    // Rounded down, so 0.999 gives "99 %" and 100 is not shown before the work is complete.
    return std::to_string(static_cast<int>(std::floor(fraction * 100.0))) + " %";
}

}  // namespace

ProgressLine::ProgressLine(bool quiet) : shown_(!quiet && ::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine()
{
    erase();
}

void ProgressLine::show(const std::string& text, bool now)
{
    if (!shown_)
        return;
    const std::lock_guard lock(mutex_);
    const auto time = std::chrono::steady_clock::now();
    // After erase, drawn_ is false and the next text appears without waiting for the interval.
    if (!now && drawn_ && time - last_draw_ < redraw_interval)
        return;
    last_draw_ = time;
    draw(text);
}

void ProgressLine::draw(const std::string& text)
{
    // The text overwrites the old one from the left, then the escape sequence clears what a longer
    // old text left behind. At 80 columns at most 79 characters are drawn.
    const std::string line = "\r" + fit(text, terminal_columns() - 1) + "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::erase()
{
    if (!shown_)
        return;
    const std::lock_guard lock(mutex_);
    if (!drawn_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

Progress::Listener ProgressLine::stage_listener()
{
    return [this](const Progress& progress) {
        if (!shown_)
            return;
        const Progress::Report report = progress.report();
        bool changed = false;
        {
            // The lock ends with this block because show takes the same mutex, which is not
            // recursive.
            const std::lock_guard lock(mutex_);
            changed = report.stage != last_stage_;
            last_stage_ = report.stage;
        }
        show(report.stage + "… " + percent(report.fraction), changed);
    };
}

std::string batch_progress_text(std::size_t done, std::size_t total, double elapsed_s, std::string_view what,
                                std::string_view done_word)
{
    std::string text = std::string(what) + ": " + std::to_string(done) + " of " + std::to_string(total) + " " +
                       std::string(done_word) + " (" +
                       percent(total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total)) + ")";
    if (done > 0 && done < total) {
        // Average time per finished item times the items left: 3 of 12 after 15 s gives 5 s each
        // and 45 s to go. The condition above keeps done from being zero here.
        const double left_s = elapsed_s / static_cast<double>(done) * static_cast<double>(total - done);
        text += ", about " + clock_time(std::ceil(left_s)) + " left";
    }
    return text;
}

BatchProgress::BatchProgress(ProgressLine& line, std::size_t total, std::string what, std::string done)
    : line_(line), total_(total), what_(std::move(what)), done_word_(std::move(done)),
      start_(std::chrono::steady_clock::now())
{
    line_.show(batch_progress_text(0, total_, 0.0, what_, done_word_), true);
}

void BatchProgress::project_done()
{
    std::string text;
    {
        const std::lock_guard lock(mutex_);
        ++done_;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        text = batch_progress_text(done_, total_, elapsed.count(), what_, done_word_);
    }
    line_.show(text, true);
}

}  // namespace sorvane::cli
