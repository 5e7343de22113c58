#include "app/panels/playback_panel.h"

#include "app/main_window.h"
#include "base/number_parse.h"
#include "session/session.h"
#include "base/text_format.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace sorvane {

namespace {

constexpr std::array<Source, 3> all_sources{Source::clean, Source::working, Source::filtered};

const SampleBuffer& buffer_of(const SessionState& s, Source source)
{
    switch (source) {
    case Source::clean: return s.clean_recording;
    case Source::working: return s.working_signal;
    case Source::filtered: return s.filtered_audio;
    }
    return s.working_signal;
}

// The warning for a source that has nothing to play.
const char* missing_text(Source source)
{
    return source == Source::filtered ? "No filtered audio available." : "No audio loaded.";
}

QString seconds_text(double seconds)
{
    return QString::fromStdString(fixed(seconds, 1));
}

}  // namespace

QString PlaybackPanel::label_of(Source source)
{
    switch (source) {
    case Source::clean: return QStringLiteral("Clean");
    case Source::working: return QStringLiteral("Original");
    case Source::filtered: return QStringLiteral("Filtered");
    }
    return {};
}

PlaybackPanel::PlaybackPanel(MainWindow& window, QWidget* parent)
    : QGroupBox(QStringLiteral("Playback"), parent), window_(window)
{
    setObjectName(QStringLiteral("playback_group"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);   // 2 pixels above and below each button

    const auto add_button = [&](const char* object_name, const QString& text, void (PlaybackPanel::*action)()) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(object_name));
        connect(button, &QPushButton::clicked, this, action);
        layout->addWidget(button);
        return button;
    };
    play_original_button_ =
        add_button("play_original_button", QStringLiteral("Play Original"), &PlaybackPanel::play_original);
    play_filtered_button_ =
        add_button("play_filtered_button", QStringLiteral("Play Filtered"), &PlaybackPanel::play_filtered);
    stop_button_ = add_button("stop_button", QStringLiteral("Stop"), &PlaybackPanel::stop_audio);
    // Checked while their playback sounds; a click still starts it anew.
    play_original_button_->setCheckable(true);
    play_filtered_button_->setCheckable(true);
    layout->addSpacing(1);   // 5 pixels above the duration row with the spacing

    auto* row = new QWidget(this);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->addWidget(new QLabel(QStringLiteral("Playback Duration (s):"), row));
    row_layout->addStretch(1);
    playback_duration_ = new QLineEdit(QStringLiteral("5.0"), row);
    playback_duration_->setObjectName(QStringLiteral("playback_duration"));
    const QMargins margins = playback_duration_->textMargins() + playback_duration_->contentsMargins();
    playback_duration_->setFixedWidth(playback_duration_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8 +
                                      margins.left() + margins.right() + 8);
    row_layout->addWidget(playback_duration_);
    layout->addWidget(row);

    // A/B/C: the three signals at the same position.
    auto* compare = new QWidget(this);
    auto* compare_layout = new QHBoxLayout(compare);
    compare_layout->setContentsMargins(0, 0, 0, 0);
    compare_layout->setSpacing(4);
    const std::array<const char*, 3> names{"source_a_button", "source_b_button", "source_c_button"};
    const std::array<QString, 3> letters{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const std::array<QString, 3> tips{QStringLiteral("Listen to the clean recording"),
                                      QStringLiteral("Listen to the working signal (with its noise)"),
                                      QStringLiteral("Listen to the filtered result")};
    for (std::size_t k = 0; k < all_sources.size(); ++k) {
        const Source source = all_sources[k];
        auto* button = new QPushButton(letters[k] + QStringLiteral(" ") + label_of(source), compare);
        button->setObjectName(QLatin1String(names[k]));
        button->setCheckable(true);
        button->setToolTip(tips[k] + QStringLiteral(", at the same position (") + QString::number(k + 1) +
                           QStringLiteral(")"));
        connect(button, &QPushButton::clicked, this, [this, source] { select_source(source); });
        compare_layout->addWidget(button);
        source_buttons_[k] = button;
        auto* key = new QShortcut(QKeySequence(Qt::Key_1 + static_cast<int>(k)), this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, [this, source] { select_source(source); });
    }
    layout->addWidget(compare);

    auto* toggles = new QWidget(this);
    auto* toggles_layout = new QHBoxLayout(toggles);
    toggles_layout->setContentsMargins(0, 0, 0, 0);
    loop_toggle_ = new QCheckBox(QStringLiteral("Loop"), toggles);
    loop_toggle_->setObjectName(QStringLiteral("loop_toggle"));
    loop_toggle_->setToolTip(QStringLiteral("Repeat the segment until stopped"));
    connect(loop_toggle_, &QCheckBox::toggled, this, &PlaybackPanel::set_looping);
    match_loudness_toggle_ = new QCheckBox(QStringLiteral("Match loudness"), toggles);
    match_loudness_toggle_->setObjectName(QStringLiteral("match_loudness_toggle"));
    match_loudness_toggle_->setToolTip(
        QStringLiteral("Play A, B and C at the same RMS level, so that louder does not pass for better"));
    connect(match_loudness_toggle_, &QCheckBox::toggled, this, &PlaybackPanel::set_match_loudness);
    toggles_layout->addWidget(loop_toggle_);
    toggles_layout->addWidget(match_loudness_toggle_);
    toggles_layout->addStretch(1);
    layout->addWidget(toggles);

    playback_end_timer_ = new QTimer(this);
    playback_end_timer_->setSingleShot(true);
    connect(playback_end_timer_, &QTimer::timeout, this, &PlaybackPanel::reset_playing_flag);
    show_state();
}

PlaybackPanel::~PlaybackPanel() = default;

bool PlaybackPanel::is_playing() const
{
    return audio_output_.is_sounding() || playback_end_timer_->isActive();
}

std::optional<std::size_t> PlaybackPanel::playhead() const
{
    if (!audio_output_.is_sounding())
        return std::nullopt;
    return audio_output_.playhead();
}

void PlaybackPanel::play_original()
{
    play_source(Source::working, play_original_button_);
}

void PlaybackPanel::play_filtered()
{
    play_source(Source::filtered, play_filtered_button_);
}

void PlaybackPanel::play_or_stop(void (PlaybackPanel::*play)())
{
    if (is_playing())
        stop_audio();
    else
        (this->*play)();
}

// The player shares the session's buffers: buffers are never changed in
// place, and a replacement reaches the player as a new buffer.
void PlaybackPanel::play_source(Source source, QPushButton* button)
{
    static const ActionTexts texts{QStringLiteral("Error playing audio"), QStringLiteral("Could not play audio: ")};
    const SampleBuffer audio = buffer_of(window_.session().state(), source);
    if (!audio) {
        window_.perform({}, [source] { return Outcome::warn(missing_text(source)); });
        show_state();
        return;
    }
    if (is_playing())
        stop_audio();
    const QString label = label_of(source);
    window_.perform(texts, [&] {
        const double duration_s = parse_float(playback_duration_->text().toStdString());
        const int sample_rate = window_.session().state().sample_rate.value();
        const PlaybackPlan plan = plan_playback(duration_s, sample_rate, audio->size(), start_frame_);
        const bool loop = loop_toggle_->isChecked();

        if (loop)
            window_.update_status(QStringLiteral("Looping ") + label + QStringLiteral(" audio: ") +
                                  seconds_text(plan.seconds) + QStringLiteral(" seconds from ") +
                                  seconds_text(static_cast<double>(plan.start) / sample_rate) +
                                  QStringLiteral(" s"));
        else
            window_.update_status(QStringLiteral("Playing ") + label + QStringLiteral(" audio for ") +
                                  seconds_text(plan.seconds) + QStringLiteral(" seconds..."));
        hand_sources_to_player();
        LivePlayback playback;
        playback.source = source;
        playback.start = plan.start;
        playback.length = plan.length;
        playback.from = plan.start;
        playback.loop = loop;
        playback.sample_rate = sample_rate;
        audio_output_.play(playback);
        plan_ = plan;
        plan_rate_ = sample_rate;
        started_by_ = button;
        if (!loop)
            playback_end_timer_->start(plan.notice_delay_ms);
        return Outcome::success({});
    });
    show_state();
}

void PlaybackPanel::select_source(Source source)
{
    if (!audio_output_.is_sounding()) {
        play_source(source, source == Source::working    ? play_original_button_
                            : source == Source::filtered ? play_filtered_button_
                                                         : nullptr);
        return;
    }
    hand_sources_to_player();
    if (!audio_output_.select(source)) {
        window_.perform({}, [source] { return Outcome::warn(missing_text(source)); });
    } else {
        window_.update_status(QStringLiteral("Now playing ") + label_of(source) + QStringLiteral(" audio"));
    }
    show_state();
}

void PlaybackPanel::set_looping(bool on)
{
    if (loop_toggle_->isChecked() != on) {
        loop_toggle_->setChecked(on);   // comes back here through toggled
        return;
    }
    audio_output_.set_looping(on);
    if (!audio_output_.is_sounding())
        return;
    if (on)
        playback_end_timer_->stop();   // a loop ends only by a stop
    else
        arm_end_notice_from_playhead();
    show_state();
}

// The end of a loop that was turned off: from the playhead to the segment's
// end, then the usual 100 ms.
void PlaybackPanel::arm_end_notice_from_playhead()
{
    const std::size_t end = plan_.start + plan_.length;
    const std::size_t head = audio_output_.playhead();
    const std::size_t left = head < end ? end - head : 0;
    const double delay_ms =
        std::ceil(static_cast<double>(left) * 1000.0 / static_cast<double>(plan_rate_)) + 100.0;
    playback_end_timer_->start(delay_ms >= static_cast<double>(std::numeric_limits<int>::max())
                                   ? std::numeric_limits<int>::max()
                                   : static_cast<int>(delay_ms));
}

void PlaybackPanel::set_match_loudness(bool on)
{
    if (match_loudness_toggle_->isChecked() != on) {
        match_loudness_toggle_->setChecked(on);
        return;
    }
    hand_sources_to_player();
    audio_output_.set_match_loudness(on);
}

bool PlaybackPanel::is_looping() const
{
    return loop_toggle_->isChecked();
}

bool PlaybackPanel::matches_loudness() const
{
    return match_loudness_toggle_->isChecked();
}

void PlaybackPanel::set_start_point(std::size_t frame)
{
    start_frame_ = frame;
}

void PlaybackPanel::set_segment(std::size_t start_frame, std::size_t end_frame)
{
    const int rate = window_.session().state().sample_rate.value_or(0);
    start_frame_ = start_frame;
    if (rate <= 0 || end_frame <= start_frame)
        return;
    // Three decimals: the segment to the millisecond, read back to the sample.
    playback_duration_->setText(
        QString::fromStdString(fixed(static_cast<double>(end_frame - start_frame) / rate, 3)));
}

void PlaybackPanel::reset_playing_flag()
{
    audio_output_.release_if_finished();
    window_.update_status(QStringLiteral("Finished playing ") + label_of(audio_output_.selected()) +
                          QStringLiteral(" audio"));
    show_state();
}

void PlaybackPanel::stop_audio()
{
    try {
        audio_output_.stop();
    } catch (const std::exception&) {
        return;   // a failed stop changes nothing, and says nothing
    }
    playback_end_timer_->stop();
    window_.update_status(QStringLiteral("Audio playback stopped"));
    show_state();
}

void PlaybackPanel::stop_output_for_shutdown()
{
    playback_end_timer_->stop();
    audio_output_.stop();
}

void PlaybackPanel::hand_sources_to_player()
{
    const SessionState& s = window_.session().state();
    for (const Source source : all_sources) {
        const SampleBuffer& buffer = buffer_of(s, source);
        if (audio_output_.source(source) != buffer)
            audio_output_.set_source(source, buffer);
    }
}

// Runs before the figures redraw (it is connected first), so a new result
// reaches the sound without waiting for them. A new recording ends the
// playback of the old one: its rate and length no longer hold, and the
// start point goes back to the beginning.
void PlaybackPanel::show_changes(const Changes& changes)
{
    if (changes.recording) {
        start_frame_ = 0;
        if (is_playing()) {
            playback_end_timer_->stop();
            try {
                audio_output_.stop();
            } catch (const std::exception&) {
                // The stream is released regardless.
            }
        }
    }
    if (changes.recording || changes.working_signal || changes.filtered_result)
        hand_sources_to_player();
    show_state();
}

void PlaybackPanel::show_state()
{
    const bool playing = is_playing();
    const Source sounding_source = audio_output_.selected();
    for (QPushButton* button : {play_original_button_, play_filtered_button_}) {
        const bool mine = playing && button == started_by_;
        button->setChecked(mine);
        const QString idle = button == play_original_button_ ? QStringLiteral("Play Original")
                                                             : QStringLiteral("Play Filtered");
        button->setText(mine ? QStringLiteral("■ Playing ") + label_of(sounding_source) : idle);
    }
    for (std::size_t k = 0; k < all_sources.size(); ++k)
        source_buttons_[k]->setChecked(playing && sounding_source == all_sources[k]);
    if (playing != was_playing_) {
        was_playing_ = playing;
        emit playing_changed(playing);
    }
}

QString PlaybackPanel::playback_duration_text() const
{
    return playback_duration_->text();
}

void PlaybackPanel::set_playback_duration(double seconds)
{
    playback_duration_->setText(QString::fromStdString(shortest_repr(seconds)));
}

}  // namespace sorvane
