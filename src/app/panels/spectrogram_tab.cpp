/*
 * Turns up to three signals into spectrogram panes on worker threads and keeps them in step with
 * the controls, the session and the view of the other time plots. The setters store their value
 * and call redraw(), which rebuilds the figure from whatever pane data exists and ends in
 * compute_visible(). That starts compute() for the shown panes whose data does not fit the view,
 * and a worker posts its result back to deliver() on the tab's thread. A job number per pane
 * decides whether a result is still wanted. Moving the time axis only restarts view_timer_, whose
 * timeout computes the new range and announces it.
 */
#include "app/panels/spectrogram_tab.h"

#include "app/controller.h"
#include "app/panels/playback_view.h"
#include "app/player.h"
#include "figures/figure.h"
#include "figures/figure_export.h"
#include "figures/playback_marks.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace sorvane {

namespace {

// In the order of panes_data_ and exported_: one index picks the name, the signal and the kept
// export of a pane.
constexpr std::array<const char*, 3> pane_names{"Clean recording", "Working signal", "Filtered result"};

// After the last step of a zoom or a pan, the panes are computed for the new
// range once the view has rested this long.
constexpr int view_rest_ms = 60;
constexpr int playhead_interval_ms = 33;   // about 30 frames a second, as on the waveform

}  // namespace

// The layout has to be installed before build_controls(), which adds its row to layout(); the
// figure is added afterwards and so lies below the controls.
SpectrogramTab::SpectrogramTab(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build_controls();
    figure_ = new Figure(this);
    layout->addWidget(figure_, 1);
    view_timer_ = new QTimer(this);
    // Each start() during a zoom or pan begins the wait again, so steps at 0, 20 and 40 ms lead to
    // a single timeout at about 100 ms.
    view_timer_->setSingleShot(true);
    view_timer_->setInterval(view_rest_ms);
    connect(view_timer_, &QTimer::timeout, this, [this] {
        compute_visible();
        const auto [from, to] = view_range();
        // Not back to the plot the view came from.
        if (std::abs(from - told_.first) > 1e-9 || std::abs(to - told_.second) > 1e-9) {
            // Recorded before the signal goes out, because a receiver may call set_time_view()
            // while the signal is still being emitted.
            told_ = {from, to};
            emit time_view_changed(from, to);
        }
    });
}

// Builds the complete stand-alone tab first, then binds it. controller_ has to be set before
// bind_to_controller(), and from then on read_controls() sends choices to the session instead of
// applying them itself.
SpectrogramTab::SpectrogramTab(Controller& controller, QWidget* parent) : SpectrogramTab(parent)
{
    controller_ = &controller;
    bind_to_controller();
}

void SpectrogramTab::bind_to_controller()
{
    figure_->setObjectName(QStringLiteral("spectrogram_fig"));
    playhead_timer_ = new QTimer(this);
    playhead_timer_->setInterval(playhead_interval_ms);
    connect(playhead_timer_, &QTimer::timeout, this, &SpectrogramTab::move_playhead);
    connect(controller_, &Controller::changed, this, &SpectrogramTab::show_changes);
    connect(controller_, &Controller::time_view_changed, this, &SpectrogramTab::set_time_view);
    connect(this, &SpectrogramTab::time_view_changed, controller_, &Controller::set_time_view);
    connect(&controller_->player(), &Player::playing_changed, this, [this](bool playing) {
        if (playing) {
            // The playhead is placed at once rather than after the timer's first interval.
            playhead_timer_->start();
            move_playhead();
        } else {
            playhead_timer_->stop();
            set_playhead(std::nullopt);
        }
    });
    controller_->add_exported_figure("spectrogram", [this] { return exported_figure(); });
    // The choices go in before the signals: while sample_rate_ is still 0, redraw() only clears
    // the figure, so no pane is computed with settings that are about to be replaced.
    show_choices();
    show_changes(Changes{.recording = true, .playback = true});
}

// Takes over only the parts of the session that the change names. The signals come first, since
// the view of a new recording needs their length and the axes that redraw() makes. The test for
// signals can be broad, because show_signals() skips a pane whose buffer and rate are unchanged.
void SpectrogramTab::show_changes(const Changes& changes)
{
    const SessionState& s = controller_->state();
    if (changes.spectrogram)
        show_choices();
    if (changes.recording || changes.working_signal || changes.noise || changes.filtered_result) {
        show_signals(s.clean_recording, s.working_signal, s.filtered_audio, s.sample_rate.value_or(0));
        // A new recording is shown whole, as on the waveform.
        if (changes.recording)
            set_time_view(0.0, duration_s());
    }
    if (changes.playback || changes.recording)
        set_segment(shown_segment(s));
}

// Each setter redraws the figure, so a setter is called only for a choice that differs from the
// tab's. This also makes a repeated call with the same choices free.
void SpectrogramTab::show_choices()
{
    const SpectrogramChoices& choices = controller_->state().spectrogram;
    if (!(choices.settings == settings_))
        set_settings(choices.settings);
    // Starts from the present look, so that whatever the session's choices do not cover stays as
    // it is.
    SpectrogramLook look = look_;
    look.scale = choices.scale;
    look.colours = choices.colours;
    look.db_range = choices.db_range;
    if (!(look == look_))
        set_look(look);
    if (choices.panes != panes_)
        set_panes(choices.panes);
}

// Called on every tick of playhead_timer_; a position equal to the last one causes no repaint.
void SpectrogramTab::move_playhead()
{
    const std::optional<double> t_s = playhead_seconds(*controller_);
    if (t_s != playhead_s_)
        set_playhead(t_s);
}

// Runs the transforms on the calling thread and returns only when they are finished, unlike the
// panes on screen. The figure is made on first use, stays hidden, belongs to the tab and is
// cleared and drawn again at each call, so a caller should not expect an earlier drawing to
// remain.
Figure* SpectrogramTab::exported_figure()
{
    if (export_figure_ == nullptr) {
        export_figure_ = new Figure(this);
        export_figure_->setObjectName(QStringLiteral("spectrogram_export_fig"));
        export_figure_->hide();
    }
    export_figure_->clear_figure();
    if (sample_rate_ <= 0 || duration_s() <= 0.0)
        return export_figure_;
    export_figure_->resize(figure_->size());
    // At least as many columns as the command line's plots, more when the
    // plot on screen is wider.
    const std::size_t columns = std::max<std::size_t>(1000, column_budget());
    // hardware_concurrency() may return 0 when the number is unknown; one thread is used then.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    SpectrogramFigureInput input;
    input.sample_rate = sample_rate_;
    input.duration_s = duration_s();
    input.settings = settings_;
    for (const std::size_t i : shown_panes()) {
        Exported& kept = exported_[i];
        const Pane& pane = panes_data_[i];
        if (!pane.signal) {
            // Lets go of the buffer and the spectrogram of a signal that is gone; the pane is
            // still listed below, with null data.
            kept = {};
        } else if (!(kept.signal == pane.signal && kept.settings == settings_ && kept.columns == columns && kept.data)) {
            // The infinite end asks for everything up to the end of the signal, whatever range the
            // screen shows. Signal, settings and column count are stored with the result, as all
            // three must match for it to be used again.
            kept = {pane.signal, settings_, columns,
                    std::make_shared<const Spectrogram>(compute_spectrogram(
                        *pane.signal, sample_rate_, settings_,
                        SpectrogramView{0.0, std::numeric_limits<double>::infinity(), columns}, threads))};
        }
        input.panes.push_back({pane_names[i], kept.data});
    }
    draw_spectrogram(*export_figure_, input, look_);
    return export_figure_;
}

SpectrogramTab::~SpectrogramTab()
{
    // Every thread ends before the tab does: none delivers to a dead tab.
    for (Pane& pane : panes_data_) {
        if (pane.worker.joinable()) {
            // The worker looks at the stop request only after compute_spectrogram() has returned,
            // so join() may wait for the rest of a computation. A delivery already queued is
            // discarded by Qt together with its receiver.
            pane.worker.request_stop();
            pane.worker.join();
        }
    }
    // Destroying a jthread requests its stop and joins it, so this waits for the superseded
    // workers too.
    retired_.clear();
}

void SpectrogramTab::build_controls()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(6, 4, 6, 0);
    row->setSpacing(4);
    const auto label = [&](const QString& text) { row->addWidget(new QLabel(text, this)); };

    label(QStringLiteral("Window"));
    window_box_ = new QComboBox(this);
    // The index is cast to WindowKind in read_controls() and back in set_settings(), so the items
    // must keep the order of the enum.
    window_box_->addItems({QStringLiteral("Hann"), QStringLiteral("Hamming"), QStringLiteral("Blackman"),
                           QStringLiteral("Kaiser"), QStringLiteral("Rectangular")});
    row->addWidget(window_box_);
    label(QStringLiteral("β"));
    beta_box_ = new QDoubleSpinBox(this);
    beta_box_->setRange(0.0, 50.0);
    beta_box_->setSingleStep(0.5);
    beta_box_->setValue(settings_.window.kaiser_beta);
    row->addWidget(beta_box_);
    label(QStringLiteral("Size"));
    size_box_ = new QComboBox(this);
    // The number is stored as the item's data, which read_controls() reads back, while
    // set_settings() selects the item by its text. A size outside this doubling sequence matches
    // no item and leaves the selection unchanged.
    for (std::size_t n = SpectrogramSettings::min_size; n <= SpectrogramSettings::max_size; n *= 2)
        size_box_->addItem(QString::number(n), static_cast<qulonglong>(n));
    size_box_->setCurrentText(QString::number(settings_.size));
    row->addWidget(size_box_);
    label(QStringLiteral("Overlap %"));
    overlap_box_ = new QDoubleSpinBox(this);
    overlap_box_->setRange(0.0, SpectrogramSettings::max_overlap_percent);
    overlap_box_->setSingleStep(5.0);
    overlap_box_->setDecimals(0);
    overlap_box_->setValue(settings_.overlap_percent);
    row->addWidget(overlap_box_);
    label(QStringLiteral("Scaling"));
    scaling_box_ = new QComboBox(this);
    scaling_box_->addItems({QStringLiteral("PSD"), QStringLiteral("Magnitude")});
    scaling_box_->setToolTip(QStringLiteral("PSD: power spectral density, dB re 1/Hz; Magnitude: |X| / sum of the window, dB"));
    row->addWidget(scaling_box_);
    label(QStringLiteral("Axis"));
    scale_box_ = new QComboBox(this);
    // Cast to and from FrequencyScale by index, so the order matters here as well.
    scale_box_->addItems({QStringLiteral("Linear"), QStringLiteral("Log"), QStringLiteral("Mel")});
    row->addWidget(scale_box_);
    label(QStringLiteral("Colours"));
    colours_box_ = new QComboBox(this);
    colours_box_->addItems({QStringLiteral("Colour"), QStringLiteral("Grey")});
    colours_box_->setToolTip(QStringLiteral("Colour: a perceptually uniform map, dark blue to yellow; Grey: black to white"));
    row->addWidget(colours_box_);
    label(QStringLiteral("Range dB"));
    range_box_ = new QDoubleSpinBox(this);
    range_box_->setRange(20.0, 200.0);
    range_box_->setSingleStep(10.0);
    range_box_->setDecimals(0);
    range_box_->setValue(look_.db_range);
    row->addWidget(range_box_);
    label(QStringLiteral("Show"));
    panes_box_ = new QComboBox(this);
    // The index is the value of Panes. "All" has to stay first, because shown_panes() subtracts 1
    // from the others to get the pane's index.
    panes_box_->addItems({QStringLiteral("All"), QStringLiteral("Clean"), QStringLiteral("Working"),
                          QStringLiteral("Filtered")});
    panes_box_->setToolTip(QStringLiteral("The clean recording, the working signal and the filtered result, or one of them"));
    row->addWidget(panes_box_);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);

    // Connected only after the boxes have been filled and given their first values, as these
    // signals also fire for changes made by code and would run read_controls() on half-built
    // controls.
    for (QComboBox* box : {window_box_, size_box_, scaling_box_, scale_box_, colours_box_, panes_box_}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        connect(box, &QComboBox::currentIndexChanged, this, [this] { read_controls(); });
    }
    for (QDoubleSpinBox* box : {beta_box_, overlap_box_, range_box_})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { read_controls(); });
    beta_box_->setEnabled(false);
}

// Gathers all the boxes into complete choices whichever of them changed. Changes that a setter
// makes to the boxes are ignored through updating_controls_; otherwise the first box set would
// send the remaining old values back as a new choice.
void SpectrogramTab::read_controls()
{
    if (updating_controls_)
        return;
    SpectrogramSettings settings = settings_;
    settings.window.kind = static_cast<WindowKind>(window_box_->currentIndex());
    settings.window.kaiser_beta = beta_box_->value();
    settings.size = static_cast<std::size_t>(size_box_->currentData().toULongLong());
    settings.overlap_percent = overlap_box_->value();
    settings.scaling = scaling_box_->currentIndex() == 1 ? SpectrogramScaling::magnitude
                                                         : SpectrogramScaling::power_spectral_density;
    beta_box_->setEnabled(settings.window.kind == WindowKind::kaiser);
    SpectrogramLook look = look_;
    look.scale = static_cast<FrequencyScale>(scale_box_->currentIndex());
    look.colours = colours_box_->currentIndex() == 1 ? SpectrogramColours::greyscale : SpectrogramColours::perceptual;
    look.db_range = range_box_->value();
    const auto panes = static_cast<Panes>(panes_box_->currentIndex());
    if (controller_ != nullptr) {
        // A change of the session; the tab follows it when it is made, and
        // shows the session's choices again when it is not.
        static const ActionTexts texts{QString(), QStringLiteral("Could not change the spectrogram: ")};
        const SpectrogramChoices choices{settings, look.scale, look.colours, look.db_range, panes};
        controller_->perform(texts, [&](Session& session) { return session.set_spectrogram(choices); });
        show_choices();
        return;
    }
    // Compared one by one so that moving one control runs one setter, and with it one redraw.
    if (!(settings == settings_))
        set_settings(settings);
    if (!(look == look_))
        set_look(look);
    if (panes != panes_)
        set_panes(panes);
}

// Replaces the signals that differ and chooses the cheaper way to show them. A first filtered
// result goes from length 0 to its full length and redraws the whole figure; a later one of the
// same length only empties and recomputes its own pane.
void SpectrogramTab::show_signals(SampleBuffer clean, SampleBuffer working, SampleBuffer filtered, int sample_rate)
{
    const bool rate_changed = sample_rate != sample_rate_;
    sample_rate_ = sample_rate;
    const std::array<SampleBuffer, 3> signals_in{std::move(clean), std::move(working), std::move(filtered)};
    bool length_changed = false;
    for (std::size_t i = 0; i < 3; ++i) {
        Pane& pane = panes_data_[i];
        if (pane.signal == signals_in[i] && !rate_changed)
            continue;
        const std::size_t old_length = pane.signal ? pane.signal->size() : 0;
        pane.signal = signals_in[i];
        pane.data.reset();
        // column_budget() is at least 200, so 0 never matches it and compute_visible() is bound to
        // compute this pane again.
        pane.columns = 0;
        length_changed = length_changed || (pane.signal && pane.signal->size() != old_length);
        ++pane.job;   // any job still running is for the old signal
    }
    if (length_changed || rate_changed) {
        redraw();
        return;
    }
    // Same length and rate: only the changed panes are drawn empty and computed.
    const std::vector<std::size_t> shown = shown_panes();
    for (std::size_t k = 0; k < shown.size(); ++k) {
        // k is the position in the figure and shown[k] the index of the pane: with only "Filtered"
        // shown, they are 0 and 2.
        if (!panes_data_[shown[k]].data)
            set_spectrogram_pane(*figure_, k, nullptr);
    }
    compute_visible();
}

// The settings are checked before any state changes. The data of the hidden panes is dropped too,
// as it was made with the old settings; those panes are computed when they are next shown.
void SpectrogramTab::set_settings(const SpectrogramSettings& settings)
{
    check_spectrogram_settings(settings);
    settings_ = settings;
    for (Pane& pane : panes_data_) {
        pane.data.reset();
        pane.columns = 0;
        ++pane.job;
    }
    // Keeps read_controls() from answering the box changes below.
    updating_controls_ = true;
    window_box_->setCurrentIndex(static_cast<int>(settings.window.kind));
    beta_box_->setValue(settings.window.kaiser_beta);
    beta_box_->setEnabled(settings.window.kind == WindowKind::kaiser);
    size_box_->setCurrentText(QString::number(settings.size));
    overlap_box_->setValue(settings.overlap_percent);
    scaling_box_->setCurrentIndex(settings.scaling == SpectrogramScaling::magnitude ? 1 : 0);
    updating_controls_ = false;
    redraw();
}

// The pane data stays valid, since the look affects only the drawing: redraw() paints the same
// data again, and compute_visible() finds nothing to do while range and width are the same.
void SpectrogramTab::set_look(const SpectrogramLook& look)
{
    look_ = look;
    updating_controls_ = true;
    scale_box_->setCurrentIndex(static_cast<int>(look.scale));
    colours_box_->setCurrentIndex(look.colours == SpectrogramColours::greyscale ? 1 : 0);
    range_box_->setValue(look.db_range);
    updating_controls_ = false;
    redraw();
}

// A pane being hidden keeps its data and the range it was computed for, so showing it again in the
// same view needs no new computation.
void SpectrogramTab::set_panes(Panes panes)
{
    panes_ = panes;
    updating_controls_ = true;
    panes_box_->setCurrentIndex(static_cast<int>(panes));
    updating_controls_ = false;
    redraw();
}

std::vector<std::size_t> SpectrogramTab::shown_panes() const
{
    if (panes_ == Panes::all)
        return {0, 1, 2};
    return {static_cast<std::size_t>(panes_) - 1};
}

// The longest signal counts, hidden panes included, so the time axis does not change with the
// choice of panes. 441000 samples at 44100 Hz give 10 s; without a rate the result is 0.
double SpectrogramTab::duration_s() const
{
    std::size_t length = 0;
    for (const Pane& pane : panes_data_)
        length = std::max(length, pane.signal ? pane.signal->size() : std::size_t{0});
    return sample_rate_ > 0 ? static_cast<double>(length) / sample_rate_ : 0.0;
}

// Before anything is drawn there is no axis to ask, and the whole duration stands in for the view.
std::pair<double, double> SpectrogramTab::view_range() const
{
    if (spectrogram_areas(*figure_).empty())
        return {0.0, duration_s()};
    return spectrogram_time_range(*figure_);
}

std::size_t SpectrogramTab::column_budget() const
{
    // One column per pixel of the plot's width (the figure less its axes
    // and colour scale), however far the view is zoomed out.
    const std::vector<QCPAxisRect*> areas = spectrogram_areas(*figure_);
    // Axes without a width yet fall back on the width of the figure, and a very narrow plot still
    // gets 200 columns.
    const int width = areas.empty() || areas.front()->width() <= 0 ? figure_->width() : areas.front()->width();
    return static_cast<std::size_t>(std::max(200, width));
}

void SpectrogramTab::redraw()
{
    // Both are read before draw_spectrogram() changes the figure, so that the user's zoom can be
    // put back afterwards.
    const auto [from, to] = view_range();
    const bool had_view = !spectrogram_areas(*figure_).empty();
    if (sample_rate_ <= 0) {
        figure_->clear_figure();
        figure_->refresh();
        return;
    }
    SpectrogramFigureInput input;
    input.sample_rate = sample_rate_;
    input.duration_s = duration_s();
    input.settings = settings_;
    for (const std::size_t i : shown_panes())
        input.panes.push_back({pane_names[i], panes_data_[i].data});
    draw_spectrogram(*figure_, input, look_);

    const std::vector<QCPAxisRect*> areas = spectrogram_areas(*figure_);
    for (QCPAxisRect* area : areas) {
        // Fires for ranges set by code as well as by the user; the timeout tells them apart by
        // comparing with told_.
        connect(area->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this] { view_timer_->start(); });
    }
    // The old view returns only if it still fits: 20 to 30 s is dropped when the new signals last
    // 10 s. The small tolerance absorbs rounding at the very end.
    if (had_view && to > from && to <= input.duration_s + 1e-9) {
        told_ = {from, to};
        areas.front()->axis(QCPAxis::atBottom)->setRange(from, to);
    }
    attach_marks();
    compute_visible();
}

// Makes the marks anew for the axes now in the figure and gives them the stored segment and
// playhead, so a redraw during playback does not lose them. PlaybackMarks takes a position among
// all axis rects of the figure, hence indexOf() instead of a count of the spectrogram areas.
void SpectrogramTab::attach_marks()
{
    marks_.clear();
    const QList<QCPAxisRect*> all = figure_->axisRects();
    for (QCPAxisRect* area : spectrogram_areas(*figure_)) {
        auto marks = std::make_unique<PlaybackMarks>(*figure_, static_cast<int>(all.indexOf(area)));
        marks->attach();
        marks->set_segment(segment_s_);
        marks->set_playhead(playhead_s_);
        marks_.push_back(std::move(marks));
    }
}

void SpectrogramTab::set_time_view(double from_s, double to_s)
{
    const std::vector<QCPAxisRect*> areas = spectrogram_areas(*figure_);
    // Written as a negation so that a NaN is turned away along with an empty or reversed range.
    if (areas.empty() || !(to_s > from_s))
        return;
    // Set before the axis moves, because the move starts view_timer_. With 2 to 5 s stored here,
    // the timeout finds the same range and stays silent; a pan by the user to 3 to 6 s differs and
    // is announced.
    told_ = {from_s, to_s};
    areas.front()->axis(QCPAxis::atBottom)->setRange(from_s, to_s);
    figure_->refresh();
}

// The position is also kept in playhead_s_ for marks made later by attach_marks(). All marks lie
// in one figure, so the repaint is asked of the first alone.
void SpectrogramTab::set_playhead(std::optional<double> t_s)
{
    playhead_s_ = t_s;
    for (const auto& marks : marks_)
        marks->set_playhead(t_s);
    if (!marks_.empty())
        marks_.front()->repaint();
}

void SpectrogramTab::set_segment(std::optional<std::pair<double, double>> span_s)
{
    segment_s_ = span_s;
    for (const auto& marks : marks_)
        marks->set_segment(span_s);
    if (!marks_.empty())
        marks_.front()->repaint();
}

// Goes by the data: a shown pane counts while it has a signal but no spectrogram. Hidden panes and
// panes without a signal do not count.
bool SpectrogramTab::computing() const
{
    for (const std::size_t i : shown_panes()) {
        const Pane& pane = panes_data_[i];
        if (pane.signal && !pane.data)
            return true;
    }
    return false;
}

void SpectrogramTab::compute_visible()
{
    const auto [from, to] = view_range();
    const std::size_t budget = column_budget();
    for (const std::size_t i : shown_panes()) {
        Pane& pane = panes_data_[i];
        if (!pane.signal)
            continue;
        const bool same = pane.columns == budget && std::abs(pane.from_s - from) < 1e-9 &&
                          std::abs(pane.to_s - to) < 1e-9;
        // The range and columns are noted when a job starts, not when it delivers. A second call
        // for the same view therefore finds the worker still joinable and lets it finish instead
        // of starting over.
        if (same && (pane.data || pane.worker.joinable()))
            continue;
        pane.from_s = from;
        pane.to_s = to;
        pane.columns = budget;
        compute(i);
    }
}

// Starts a new job for the pane without waiting for the old one, which is moved to retired_. The
// caller has already stored the range and the column count in the pane.
void SpectrogramTab::compute(std::size_t index)
{
    Pane& pane = panes_data_[index];
    // Removing an entry joins its thread. Only those that have set done are removed, so the join
    // is short and the window is not held up.
    retired_.remove_if([](const Retired& r) { return r.done->load(); });
    if (pane.worker.joinable()) {
        pane.worker.request_stop();
        // The old flag has to go along with its thread before the next line gives the pane a new
        // one.
        retired_.push_back({std::move(pane.worker), pane.done});
    }
    pane.done = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t job = ++pane.job;
    ++started_[index];
    // Half a frame beyond either edge, so that the view is covered to its ends.
    const double half_frame_s = static_cast<double>(settings_.size) / (2.0 * sample_rate_);
    const SpectrogramView view{std::max(0.0, pane.from_s - half_frame_s), pane.to_s + half_frame_s, pane.columns};
    // The worker computes from the values captured here and not from the members, which the tab
    // may change meanwhile; it uses the tab itself only as the receiver of the result.
    pane.worker = std::jthread([this, index, job, signal = pane.signal, rate = sample_rate_, settings = settings_,
                                view, done = pane.done](std::stop_token stop) {
        auto data = std::make_shared<const Spectrogram>(compute_spectrogram(*signal, rate, settings, view));
        if (!stop.stop_requested()) {
            // Queued, so that deliver() runs on the tab's thread, where the pane and the figure
            // may be touched. A stop requested just after the test above still lets the result
            // through, and the job number then rejects it.
            QMetaObject::invokeMethod(
                this, [this, index, job, data = std::move(data)]() mutable { deliver(index, job, std::move(data)); },
                Qt::QueuedConnection);
        }
        // The last step, reached with or without a delivery, since compute() takes it as the sign
        // that joining will not wait.
        done->store(true);
    });
}

void SpectrogramTab::deliver(std::size_t index, std::uint64_t job, std::shared_ptr<const Spectrogram> data)
{
    Pane& pane = panes_data_[index];
    // Has to come before the join: for an outdated result, pane.worker may already be the newer
    // job, and joining it would block the window until that one ended.
    if (job != pane.job)
        return;   // superseded
    if (pane.worker.joinable())
        pane.worker.join();   // it has handed its result over and ends now
    pane.data = std::move(data);
    const std::vector<std::size_t> shown = shown_panes();
    const auto at = std::find(shown.begin(), shown.end(), index);
    // Translates the pane's index into its position in the figure. A pane hidden in the meantime
    // keeps its data and is not drawn.
    if (at != shown.end())
        set_spectrogram_pane(*figure_, static_cast<std::size_t>(at - shown.begin()), pane.data);
    if (!computing())
        emit panes_ready();
}

}  // namespace sorvane
