/*
 * Saves the filtered audio as a WAV file and the figures as PNG images, both through the
 * controller's background writing. The audio is a single job on copies taken beforehand. The plots
 * need two threads: draw_plot runs on the GUI thread as a chain of timer calls and queues each
 * image in a shared DrawnPlots, while the worker takes the images out in order and writes them.
 * The drawing reports its end or failure through the same object, and the worker reports that it
 * has stopped. Shared ownership keeps that object alive until both sides have let go of it.
 */
#include "app/panels/export_panel.h"

#include "app/fonts.h"
#include "app/controller.h"
#include "app/save_suggestions.h"
#include "base/error.h"
#include "base/progress.h"
#include "media/wav_writer.h"
#include "figures/figure.h"
#include "figures/figure_export.h"

#include <QFile>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvane {

namespace {

// Uses the bytes that Qt itself would use for a local file name.
std::filesystem::path local_path(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The spacing is added on both sides, so two buttons added in a row lie 4 pixels apart in a layout
// whose own spacing is 0.
QPushButton* add_button(QVBoxLayout* layout, QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    layout->addSpacing(2);
    layout->addWidget(button);
    layout->addSpacing(2);
    return button;
}

}  // namespace

ExportPanel::ExportPanel(Controller& controller, QWidget* parent)
    : QGroupBox(QStringLiteral("💾 Export Results"), parent), controller_(controller)
{
    setObjectName(QStringLiteral("export_group"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto* label = new QLabel(QStringLiteral("Save your results for presentations:"), this);
    label->setFont(arial(9));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    layout->addSpacing(5);

    save_audio_button_ = add_button(layout, this, QStringLiteral("💾 Save Filtered Audio"), "save_filtered_audio_button");
    save_plots_button_ = add_button(layout, this, QStringLiteral("📊 Save All Plots"), "save_plots_button");
    connect(save_audio_button_, &QPushButton::clicked, this, &ExportPanel::save_filtered_audio);
    connect(save_plots_button_, &QPushButton::clicked, this, &ExportPanel::save_plots);
}

// Never changes the status line (unless to say that other work runs).
void ExportPanel::save_filtered_audio()
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not save audio: ")};
    const SessionState& s = controller_.state();
    // Tested before the dialog opens, so that nobody picks a file name for nothing.
    if (!s.filtered_audio) {
        controller_.warn("No filtered audio to save.");
        return;
    }
    const QString path = controller_.dialogs().save_file_at(
        controller_.dialog_parent(), QStringLiteral("Save Filtered Audio"), QStringLiteral("wav"), {QStringLiteral("WAV files (*.wav)")},
        suggested_save_path(s.recording_path, QStringLiteral("_filtered.wav")));
    if (path.isEmpty())
        return;
    // Written in the background from the result as it is now; the
    // document cannot change meanwhile.
    const SampleBuffer samples = s.filtered_audio;
    // Relies on a filtered result coming with a sample rate; value() throws if there is none.
    const int rate = s.sample_rate.value();
    const std::filesystem::path file = local_path(path);
    // The writing step captures its samples, rate and path by value and so uses neither the panel
    // nor the session from the worker.
    controller_.write_in_background(
        QStringLiteral("Saving the filtered audio…"), texts,
        [samples, rate, file](Progress& progress) {
            progress.set_stage("Saving the filtered audio");
            write_wav16(file, rate, *samples, &progress);
        },
        [this] {
            controller_.dialogs().information(controller_.dialog_parent(), QStringLiteral("Success"),
                                              QStringLiteral("Filtered audio saved successfully."));
        });
}

// What the GUI thread hands the save's worker: the images drawn so far, in
// order (an empty path for a figure without a plot, written as nothing),
// and how the drawing ended.
struct ExportPanel::DrawnPlots {
    std::vector<Controller::ExportedFigure> figures;
    std::filesystem::path folder;
    // Guards images, all_drawn and failure. The figures and the folder are filled in before the
    // worker starts and need no lock after that.
    std::mutex mutex;
    std::condition_variable more;
    std::deque<std::pair<std::filesystem::path, QImage>> images;
    bool all_drawn = false;
    std::optional<std::string> failure;
    std::atomic<bool> ended{false};   // the worker has stopped: draw no more
};

void ExportPanel::save_plots()
{
    static const ActionTexts texts{QStringLiteral("Error saving plots"), QStringLiteral("Could not save plots: "),
                                   QString(), false, true};
    // Asked before the folder dialog, so that no folder is chosen for a save that cannot start.
    if (controller_.refuse_while_working())
        return;
    const QString folder = controller_.dialogs().choose_folder_in(
        controller_.dialog_parent(), QStringLiteral("Select folder to save plots"),
        working_folder(controller_.session().project_path(), controller_.state().recording_path));
    if (folder.isEmpty())
        return;
    auto drawn = std::make_shared<DrawnPlots>();
    drawn->figures = controller_.exported_figures();
    drawn->folder = local_path(folder);
    const bool started = controller_.write_in_background(
        QStringLiteral("Saving all plots…"), texts,
        [drawn](Progress& progress) {
            // The destructor sets the flag however the worker leaves, by the normal return or by
            // an exception, so the drawing chain stops in either case.
            struct Ended {
                DrawnPlots& d;
                ~Ended() { d.ended = true; }
            } ended{*drawn};
            progress.set_stage("Saving the plots");
            start_progress(&progress, drawn->figures.size());
            for (;;) {
                progress.check();
                std::unique_lock lock(drawn->mutex);
                // The queue is looked at before failure and all_drawn, so the images drawn ahead
                // of a failure are still written before the error is thrown.
                if (drawn->images.empty()) {
                    if (drawn->failure)
                        throw Error(*drawn->failure);
                    if (drawn->all_drawn)
                        return;
                    // Waking now and then to notice a Cancel.
                    drawn->more.wait_for(lock, std::chrono::milliseconds(20));
                    // Whatever ended the wait, the loop tests everything afresh, so an early
                    // wake-up does no harm.
                    continue;
                }
                auto [file, image] = std::move(drawn->images.front());
                drawn->images.pop_front();
                // Encoding and writing are slow; with the lock released first, the GUI thread can
                // queue the next image meanwhile without waiting.
                lock.unlock();
                if (!file.empty())
                    write_png(image, file);
                // Figures without a plot count too, because the total is the number of figures:
                // with three figures, one of them empty, two files are written in three steps.
                advance_progress(&progress, 1);
            }
        },
        [this] {
            controller_.dialogs().information(controller_.dialog_parent(), QStringLiteral("Success"),
                                              QStringLiteral("All plots saved successfully."));
            controller_.set_status(QStringLiteral("All plots saved successfully!"));
        });
    // Drawing begins only if a worker was started, since nothing else empties the queue.
    if (started)
        draw_plot(drawn, 0, nullptr);
}

// Figure `next` is made ready (a figure drawn only when shown is drawn
// now), in the next turn of the event loop drawn at 300 dpi and handed to
// the worker, and so on: the window repaints and answers between any two
// steps.
void ExportPanel::draw_plot(const std::shared_ptr<DrawnPlots>& drawn, std::size_t next, Figure* figure)
{
    if (drawn->ended)
        return;   // cancelled, or the writing failed
    // A timer, not a posted call: the repaints and the other timers due
    // meanwhile come first.
    const auto then = [this, drawn](std::size_t index, Figure* ready) {
        // With the panel as context, the call is dropped if the panel is destroyed first. The
        // figure pointer is not owned and must stay valid until the timer fires.
        QTimer::singleShot(1, this, [this, drawn, index, ready] { draw_plot(drawn, index, ready); });
    };
    std::pair<std::filesystem::path, QImage> image;
    std::optional<std::string> failure;
    // The index one past the end is the closing call: with three figures, next goes 0, 1, 2 and
    // then 3, which draws nothing and only sets all_drawn.
    const bool last = next == drawn->figures.size();
    try {
        // A null figure marks the first of two calls for an index. It makes the figure ready and
        // leaves the rendering to the second call, which gets the pointer. A figure without a plot
        // area has no second call: it falls through and is queued with an empty path.
        if (!last && figure == nullptr) {
            Figure* made = drawn->figures[next].figure();
            if (made != nullptr && made->has_plot_area()) {
                then(next, made);
                return;
            }
        } else if (!last) {
            image = {drawn->folder / (drawn->figures[next].base_name + ".png"), render_figure(*figure)};
        }
    } catch (const Error& e) {
        // Kept as text instead of leaving through the event loop that made this call; the worker
        // throws it again as its own error.
        failure = e.what();
    } catch (const std::bad_alloc&) {
        failure = "not enough memory to draw the plots at 300 dpi; close other programs and save again";
    }
    {
        const std::lock_guard lock(drawn->mutex);
        if (failure)
            drawn->failure = failure;
        else if (!last)
            drawn->images.push_back(std::move(image));
        else
            drawn->all_drawn = true;
    }
    drawn->more.notify_one();
    // A failure ends the chain here, and the worker finds it once the queue is empty.
    if (!last && !failure)
        then(next + 1, nullptr);
}

}  // namespace sorvane
