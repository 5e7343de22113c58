/*
 * Draws the magnitude spectra of the session's signals and keeps the drawing in step with the
 * session. Drawings go through plot_spectrum, whether they come from a session change, a toggle,
 * an export or a finished background job. It gathers the signals and window into a WantedSpectra,
 * then draws from the shared PreparedSpectra, falls back to the calculator, or starts a thread and
 * shows a pending figure. The store is filled by the controller's preparation step, by that thread
 * or by a waiting export. A job number, raised at each drawing, tells a finished thread whether
 * its result is still awaited.
 */
#include "app/panels/spectrum_tab.h"

#include "app/controller.h"
#include "app/panels/kept_design_overlays.h"
#include "app/panels/prepared_spectra.h"
#include "app/panels/playback_view.h"
#include "base/text_format.h"
#include "dsp/curve_index.h"
#include "dsp/curve_reduction.h"
#include "dsp/figure_text.h"
#include "dsp/spectrum.h"
#include "figures/figure.h"
#include "figures/design_overlays.h"
#include "figures/figure_builders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <new>
#include <vector>

namespace sorvane {

namespace {

// What the figure draws from: the spectra of the working signal, of the
// result and of each kept design's result, through the chosen window, with
// the indexes of their curves and the mean change between the first two.
struct WantedSpectra {
    SampleBuffer working;
    SampleBuffer filtered;
    SpectrumWindow window = default_spectrum_window;
    // Shared ownership keeps these alive for a background thread even if the session drops the
    // design meanwhile.
    std::vector<std::shared_ptr<const ResultSpectrum>> kept;

    // A missing filtered signal does not count as unready, since a session without a result still
    // has a figure to draw. Only the spectra are checked, not the curve indexes or the mean change
    // that prepare() also works out.
    [[nodiscard]] bool ready(const PreparedSpectra& prepared) const
    {
        if (!prepared.find(working, window) || (filtered && !prepared.find(filtered, window)))
            return false;
        return std::all_of(kept.begin(), kept.end(), [&](const auto& k) { return k->ready(window); });
    }

    // Computes what is missing; `go_on` is asked between two transforms
    // (false: stop, and say so by returning false).
    bool prepare(PreparedSpectra& prepared, const std::function<bool()>& go_on) const
    {
        for (const SampleBuffer& signal : {working, filtered}) {
            // Asked before each signal and each kept design, so a stop takes effect after the
            // transform in hand, not within it. What was finished by then stays in the store for a
            // later call.
            if (!go_on())
                return false;
            prepared.prepare(signal, window);
            (void)curve_index(prepared.find(signal, window));
        }
        const SampleBuffer working_db = prepared.find(working, window);
        const SampleBuffer filtered_db = prepared.find(filtered, window);
        if (working_db && filtered_db)
            (void)kept_mean_spectral_change_db(working_db, filtered_db);
        for (const auto& k : kept) {
            if (!go_on())
                return false;
            const SampleBuffer spectrum = k->get(window);
            (void)curve_index(spectrum);
            (void)kept_level_range(spectrum);
        }
        // Also reached when a stop is requested during the last transform, because `go_on` is not
        // asked again after it. A caller that cares must check once more.
        return true;
    }
};

// Takes a snapshot, so the caller can go on without the session. Kept designs that have no
// spectrum are left out, and ready() therefore never waits for them.
WantedSpectra wanted_spectra(const Session& session)
{
    const SessionState& s = session.state();
    WantedSpectra wanted{s.working_signal, s.filtered_audio, s.spectrum_window, {}};
    for (const KeptDesign& kept : session.kept_designs())
        if (kept.spectrum)
            wanted.kept.push_back(kept.spectrum);
    return wanted;
}

}  // namespace

SpectrumTab::SpectrumTab(Controller& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), spectra_(std::make_unique<SpectrumCalculator>()),
      prepared_(std::make_shared<PreparedSpectra>())
{
    // After a long change the transforms are the worker's; the kept
    // designs' spectra too (each is computed once and shared).
    controller_.add_preparation([prepared = prepared_](const Session& next, Progress& progress) {
        (void)wanted_spectra(next).prepare(*prepared, [&] {
            // The lambda returns true in every case, so preparation can end early here only by an
            // exception leaving check().
            progress.check();
            return true;
        });
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toggles = new QWidget(this);
    auto* toggles_layout = new QHBoxLayout(toggles);
    toggles_layout->setContentsMargins(8, 4, 8, 4);
    log_frequency_toggle_ = new QCheckBox(QStringLiteral("log frequency"), toggles);
    log_frequency_toggle_->setObjectName(QStringLiteral("log_frequency_toggle"));
    log_frequency_toggle_->setToolTip(QStringLiteral("Logarithmic frequency axis, so that low frequencies such as "
                                                     "50 Hz hum get room"));
    true_gain_toggle_ = new QCheckBox(QStringLiteral("true gain"), toggles);
    true_gain_toggle_->setObjectName(QStringLiteral("true_gain_toggle"));
    true_gain_toggle_->setToolTip(QStringLiteral("Draw the filtered spectrum before the output is scaled to a peak "
                                                 "of 0.95, so that a cut shows as a cut"));
    toggles_layout->addWidget(log_frequency_toggle_);
    toggles_layout->addWidget(true_gain_toggle_);
    toggles_layout->addSpacing(16);
    auto* window_label = new QLabel(QStringLiteral("window:"), toggles);
    window_choice_ = new QComboBox(toggles);
    window_choice_->setObjectName(QStringLiteral("spectrum_window_choice"));
    for (const SpectrumWindow window : {SpectrumWindow::hann, SpectrumWindow::rectangular})
        window_choice_->addItem(QString::fromUtf8(spectrum_window_name(window)), static_cast<int>(window));
    window_choice_->setToolTip(QStringLiteral("The window both spectra are taken through. Hann keeps each tone "
                                              "within a few bins; Rectangular (no window) lets every tone leak "
                                              "into the whole spectrum, so a cut can look like a boost"));
    window_label->setBuddy(window_choice_);
    toggles_layout->addWidget(window_label);
    toggles_layout->addWidget(window_choice_);
    toggles_layout->addStretch(1);
    layout->addWidget(toggles);
    connect(log_frequency_toggle_, &QCheckBox::toggled, this, [this] { redraw_for_toggle(); });
    connect(true_gain_toggle_, &QCheckBox::toggled, this, [this] { redraw_for_toggle(); });
    // `activated` comes from the user's choice alone, not from setCurrentIndex(), so plot_spectrum
    // can set the box without starting another action. The choice goes into the session, and the
    // redraw comes back through show_changes.
    connect(window_choice_, &QComboBox::activated, this, [this](int index) {
        const auto window = static_cast<SpectrumWindow>(window_choice_->itemData(index).toInt());
        static const ActionTexts texts{QString(), QStringLiteral("Could not change the spectrum's window: ")};
        controller_.perform(texts, [window](Session& session) { return session.set_spectrum_window(window); });
    });

    spectrum_fig_ = new Figure(this);
    spectrum_fig_->setObjectName(QStringLiteral("spectrum_fig"));
    layout->addWidget(spectrum_fig_, 1);

    connect(&controller_, &Controller::changed, this, &SpectrumTab::show_changes);
    // A saved figure shows the spectra, not that they are being computed.
    controller_.add_exported_figure("frequency_spectrum", [this] {
        // Draws again with waiting, which also raises the job number: the result of the thread
        // still running is then ignored when it arrives.
        if (computing_)
            plot_spectrum(true);
        return spectrum_fig_;
    });
}

// Destroying the list of threads requests a stop of each and joins it, before the QWidget base
// goes, so `this` stays valid for the threads. Closing can therefore take as long as the transform
// in hand.
SpectrumTab::~SpectrumTab() = default;

void SpectrumTab::plot_spectrum(bool wait)
{
    spectrum_fig_->clear_figure();
    const SessionState& s = controller_.state();
    {
        // The window may have been changed elsewhere, such as by an undo, so the box is set from
        // the session at each drawing.
        const QSignalBlocker quiet(window_choice_);
        window_choice_->setCurrentIndex(window_choice_->findData(static_cast<int>(s.spectrum_window)));
    }
    computing_ = false;
    ++computing_job_;   // a drawing from the session as it is now: older results are not awaited
    if (!s.working_signal)
        return;
    const WantedSpectra wanted = wanted_spectra(controller_.session());
    // The limit is 1,048,576 samples, about 24 s at 44,100 Hz. A shorter recording skips this
    // branch and is drawn at once, by the calculator if the store lacks its spectra.
    if (s.working_signal->size() >= background_samples && !wanted.ready(*prepared_)) {
        if (!wait) {
            compute_in_background();
            draw_pending(*spectrum_fig_, QStringLiteral("Frequency Spectrum: How Filter Affects Different Frequencies"),
                         QStringLiteral("Computing the spectra of %1 of audio…")
                             .arg(QString::fromStdString(clock_time(working_duration_s(s)))));
            return;
        }
        (void)wanted.prepare(*prepared_, [] { return true; });
    }
    const SpectrumOptions options{log_frequency_toggle_->isChecked(), true_gain_toggle_->isChecked(), s.output_scale,
                                  s.spectrum_window};
    const SampleBuffer working_db = prepared_->find(s.working_signal, s.spectrum_window);
    const SampleBuffer filtered_db = prepared_->find(s.filtered_audio, s.spectrum_window);
    // The store is used only if it covers everything to be drawn: a null filtered spectrum is
    // accepted when there is no filtered signal, but not when one exists and its spectrum is
    // missing.
    if (working_db && (filtered_db || !s.filtered_audio))
        draw_spectrum(*spectrum_fig_,
                      SpectrumPlotInput{working_db, filtered_db, s.working_signal->size(), s.sample_rate.value_or(0),
                                        s.has_noise, s.noise_info},
                      options);
    else
        draw_spectrum(*spectrum_fig_,
                      {s.working_signal, s.filtered_audio, s.sample_rate.value_or(0), s.has_noise, s.noise_info},
                      *spectra_, options);
    draw_spectrum_overlays(*spectrum_fig_,
                           spectrum_overlays(controller_.session().kept_designs(), true_gain_toggle_->isChecked(),
                                             s.spectrum_window),
                           s.working_signal->size(), s.sample_rate.value_or(0));
}

void SpectrumTab::compute_in_background()
{
    // Erasing an entry joins its thread, so only those that have set `done` are erased. Joining a
    // running one would hold up the interface until its transform ended; those are just asked to
    // stop.
    computing_threads_.remove_if([](const Computing& c) { return c.done->load(); });
    for (Computing& older : computing_threads_)
        older.thread.request_stop();
    computing_ = true;
    // Copied for the comparison when the thread finishes. If this job is 7 and a toggle redraws
    // meanwhile, the counter becomes 8 and the call carrying 7 does nothing.
    const std::uint64_t job = computing_job_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The captures are made on the calling thread before the new one starts, so the thread never
    // reads the session itself.
    computing_threads_.push_back(
        {std::jthread([this, job, done, prepared = prepared_, wanted = wanted_spectra(controller_.session())](
                          std::stop_token stop) {
             bool complete = false;
             try {
                 complete = wanted.prepare(*prepared, [&] { return !stop.stop_requested(); });
             } catch (const std::bad_alloc&) {
                 // Drawn from scratch instead, where the lack of memory is reported.
                 complete = true;
             }
             // Asked again because prepare() can return true although a stop came during its last
             // transform.
             if (complete && !stop.stop_requested())
                 QMetaObject::invokeMethod(
                     this,
                     [this, job] {
                         // Runs on the widget's own thread through the queued connection, so the
                         // job number and `computing_` need no lock.
                         if (job == computing_job_ && computing_)
                             redraw_for_toggle();
                     },
                     Qt::QueuedConnection);
             // Set as the last step, so that joining a thread marked done hardly waits.
             done->store(true);
         }),
         done});
}

void SpectrumTab::redraw_for_toggle()
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not draw the spectrum: ")};
    controller_.act(texts, [this](Session&) {
        plot_spectrum();
        return Outcome::success({});
    });
}

void SpectrumTab::show_changes(const Changes& changes)
{
    // A window chosen in the box arrives here too, as a session change. The two toggles are not
    // part of the session and redraw directly.
    if (changes.working_signal || changes.filtered_result || changes.kept_designs || changes.spectrum_window)
        controller_.redraw([this] { plot_spectrum(); });
}

}  // namespace sorvane
