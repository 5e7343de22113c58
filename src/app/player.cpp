/*
 * Carries out playback requests on the audio output and runs a one-shot timer that announces the
 * end of a playback that does not loop. A start goes from play through start to the output. A
 * changed choice goes through the controller into the session, and reaches the output when the
 * controller's changed signal runs follow. The plan and rate of the latest start are kept, so that
 * the end can be worked out again when looping is turned off. Paths that change what sounds finish
 * in notify, except the one for shutdown.
 */
#include "app/player.h"

#include "app/controller.h"
#include "base/number_parse.h"
#include "base/text_format.h"
#include "session/session.h"

#include <QTimer>

#include <array>
#include <cmath>
#include <limits>

namespace sorvane {

namespace {

constexpr std::array<Source, 3> all_sources{Source::clean, Source::working, Source::filtered};

// The reference points into the session state and must not outlive it. A buffer that tests false
// means the source has nothing to play.
const SampleBuffer& buffer_of(const SessionState& s, Source source)
{
    switch (source) {
    case Source::clean: return s.clean_recording;
    case Source::working: return s.working_signal;
    case Source::filtered: return s.filtered_audio;
    }
    // Reached only for a value that no case names; a reference has to be returned even then.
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

Player::Player(Controller& controller) : QObject(&controller), controller_(controller)
{
    playback_end_timer_ = new QTimer(this);
    playback_end_timer_->setSingleShot(true);
    connect(playback_end_timer_, &QTimer::timeout, this, &Player::reset_playing_flag);
    connect(&controller_, &Controller::changed, this, &Player::follow);
}

Player::~Player() = default;

QString Player::label_of(Source source) const
{
    switch (source) {
    case Source::clean: return QStringLiteral("Clean");
    case Source::working:
        return controller_.state().has_noise ? QStringLiteral("Original + noise") : QStringLiteral("Original");
    case Source::filtered: return QStringLiteral("Filtered");
    }
    return {};
}

bool Player::is_playing() const
{
    // Both signs are needed: a loop sounds with the timer idle, and the timer can still run for a
    // moment after the output has fallen silent.
    return audio_output_.is_sounding() || playback_end_timer_->isActive();
}

std::optional<std::size_t> Player::playhead() const
{
    if (!audio_output_.is_sounding())
        return std::nullopt;
    return audio_output_.playhead();
}

void Player::play(Source source)
{
    // Checked before anything is stopped, so asking for a source that is missing leaves a present
    // playback going.
    if (!buffer_of(controller_.state(), source)) {
        controller_.warn(missing_text(source));
        notify();
        return;
    }
    if (is_playing())
        stop();
    start(source);
}

// The player shares the session's buffers: buffers are never changed in
// place, and a replacement reaches the player as a new buffer.
void Player::start(Source source)
{
    static const ActionTexts texts{QStringLiteral("Error playing audio"), QStringLiteral("Could not play audio: ")};
    const QString label = label_of(source);
    controller_.act(texts, [&](Session& session) {
        const SessionState& s = session.state();
        // The duration is kept as text and read as a number only here, so an edit made while
        // something sounds counts from the next start.
        const double duration_s = parse_float(s.playback.duration_text);
        // value() throws when there is no sample rate, which ends the action before the status
        // line or the output is touched.
        const int sample_rate = s.sample_rate.value();
        // The buffer is dereferenced without a test here; play has made sure that it exists.
        const PlaybackPlan plan = plan_playback(duration_s, sample_rate, buffer_of(s, source)->size(), start_frame());
        const bool loop = s.playback.loop;
        // The plan counts in frames, so its start is divided by the rate for display: frame 66150
        // at 44100 Hz reads as 1.5 s.
        if (loop)
            controller_.set_status(QStringLiteral("Looping ") + label + QStringLiteral(" audio: ") +
                                   seconds_text(plan.seconds) + QStringLiteral(" seconds from ") +
                                   seconds_text(static_cast<double>(plan.start) / sample_rate) +
                                   QStringLiteral(" s"));
        else
            controller_.set_status(QStringLiteral("Playing ") + label + QStringLiteral(" audio for ") +
                                   seconds_text(plan.seconds) + QStringLiteral(" seconds..."));
        // The playback below names its source and carries no samples, so the output must hold the
        // buffers first. The other sources go along, which lets select switch to them later.
        hand_sources_to_player();
        LivePlayback playback;
        playback.source = source;
        playback.start = plan.start;
        playback.length = plan.length;
        playback.from = plan.start;
        playback.loop = loop;
        playback.sample_rate = sample_rate;
        audio_output_.play(playback);
        // Stored only once the output has accepted the playback; if play throws, the plan of the
        // previous one stays.
        plan_ = plan;
        plan_rate_ = sample_rate;
        if (!loop)
            playback_end_timer_->start(plan.notice_delay_ms);
        return Outcome::success({});
    });
    notify();
}

void Player::select(Source source)
{
    if (!audio_output_.is_sounding()) {
        play(source);
        return;
    }
    // The end timer is left alone here: a switch keeps the position, and with it the time at which
    // the playback ends.
    hand_sources_to_player();
    // A false return is taken to mean that the source has no buffer, hence the same warning as in
    // play.
    if (!audio_output_.select(source))
        controller_.warn(missing_text(source));
    else
        controller_.set_status(QStringLiteral("Now playing ") + label_of(source) + QStringLiteral(" audio"));
    notify();
}

void Player::play_or_stop(Source source)
{
    // While anything plays the argument is ignored, even when it names another source than the one
    // that sounds.
    if (is_playing())
        stop();
    else
        play(source);
}

// A failed stop is reported like any failed action: the sound may go on,
// and the student must know it.
void Player::stop()
{
    static const ActionTexts texts{QStringLiteral("Error stopping audio"), QStringLiteral("Could not stop audio: ")};
    const bool stopped = controller_.act(texts, [this](Session&) {
        audio_output_.stop();
        return Outcome::success({});
    });
    // The timer is halted only when the output did stop. After a failed stop it runs on, so a
    // sound that continues still gets its end notice.
    if (stopped) {
        playback_end_timer_->stop();
        controller_.set_status(QStringLiteral("Audio playback stopped"));
    }
    notify();
}

void Player::stop_for_shutdown()
{
    // Goes straight to the output instead of through act, and skips notify, so no listener is
    // called during shutdown.
    playback_end_timer_->stop();
    audio_output_.stop();
}

const PlaybackChoices& Player::choices() const
{
    return controller_.state().playback;
}

std::size_t Player::start_frame() const
{
    const SessionState& s = controller_.state();
    if (!s.sample_rate)
        return 0;
    // Rounded, not floored: set_start stores a whole frame divided by the rate, and multiplying
    // back may land a hair below that frame. Flooring would then start one frame early.
    return static_cast<std::size_t>(std::llround(s.playback.start_s * *s.sample_rate));
}

void Player::change_choices(const PlaybackChoices& choices)
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not change the playback: ")};
    // Setting a choice to the value it already has must not become an edit of the document.
    if (choices == controller_.state().playback)
        return;
    controller_.edit(texts, [choices](Session& session) { return session.set_playback(choices); });
}

void Player::set_duration_text(const std::string& text)
{
    PlaybackChoices choices = controller_.state().playback;
    choices.duration_text = text;
    change_choices(choices);
}

// At 8000 Hz a start of 1.00009 s is 8000.72 frames, floored to 8000 and stored as 1.0 s. Without
// a sample rate the value is stored as given.
void Player::set_start(double start_s)
{
    const SessionState& s = controller_.state();
    PlaybackChoices choices = s.playback;
    // To a whole frame, so that the start plays exactly where it was put.
    choices.start_s = s.sample_rate ? std::floor(start_s * *s.sample_rate) / *s.sample_rate : start_s;
    change_choices(choices);
}

void Player::set_segment(double start_s, double end_s)
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not choose that segment: ")};
    const SessionState& s = controller_.state();
    if (s.sample_rate) {
        const double rate = *s.sample_rate;
        start_s = std::floor(start_s * rate) / rate;
        end_s = std::floor(end_s * rate) / rate;
    }
    // Reached when both ends fall in the same frame: at 8000 Hz, 0.50001 s and 0.5001 s both floor
    // to frame 4000. Only the start moves then, and the duration stays as it was. Written as a
    // negation so that a NaN takes this branch too.
    if (!(end_s > start_s)) {
        set_start(start_s);
        return;
    }
    controller_.edit(texts, [start_s, end_s](Session& session) { return session.set_segment(start_s, end_s); });
}

void Player::set_looping(bool on)
{
    PlaybackChoices choices = controller_.state().playback;
    choices.loop = on;
    change_choices(choices);
}

void Player::set_match_loudness(bool on)
{
    PlaybackChoices choices = controller_.state().playback;
    choices.match_loudness = on;
    change_choices(choices);
}

// The output follows the document's toggles, however they changed (a click,
// an opened project).
void Player::follow_choices()
{
    const PlaybackChoices& choices = controller_.state().playback;
    // The change notice does not tell which choice moved, so each toggle is compared with the
    // value last handed to the output.
    if (choices.match_loudness != matching_loudness_) {
        matching_loudness_ = choices.match_loudness;
        hand_sources_to_player();
        audio_output_.set_match_loudness(matching_loudness_);
    }
    if (choices.loop != looping_) {
        looping_ = choices.loop;
        audio_output_.set_looping(looping_);
        if (audio_output_.is_sounding()) {
            if (looping_)
                playback_end_timer_->stop();   // a loop ends only by a stop
            else
                arm_end_notice_from_playhead();
            notify();
        }
    }
}

// The end of a loop that was turned off: from the playhead to the segment's
// end, then the usual 100 ms.
void Player::arm_end_notice_from_playhead()
{
    // With a segment from frame 1000 to 9000 at 8000 Hz and the head at 5000, 4000 frames are
    // left, which gives 500 + 100 = 600 ms. A head at or past the end counts as 0 left, since the
    // unsigned difference would wrap around.
    const std::size_t end = plan_.start + plan_.length;
    const std::size_t head = audio_output_.playhead();
    const std::size_t left = head < end ? end - head : 0;
    const double delay_ms =
        std::ceil(static_cast<double>(left) * 1000.0 / static_cast<double>(plan_rate_)) + 100.0;
    // The timer takes its delay as an int, so a longer wait is capped before the cast, which would
    // otherwise overflow.
    playback_end_timer_->start(delay_ms >= static_cast<double>(std::numeric_limits<int>::max())
                                   ? std::numeric_limits<int>::max()
                                   : static_cast<int>(delay_ms));
}

void Player::reset_playing_flag()
{
    // Comes before notify, because is_playing asks the output as well as the timer. The one-shot
    // timer is already inactive when its timeout is delivered.
    audio_output_.release_if_finished();
    controller_.set_status(QStringLiteral("Finished playing ") + label_of(audio_output_.selected()) +
                           QStringLiteral(" audio"));
    notify();
}

void Player::hand_sources_to_player()
{
    const SessionState& s = controller_.state();
    for (const Source source : all_sources) {
        const SampleBuffer& buffer = buffer_of(s, source);
        // Comparing the buffers is enough, since a change of samples comes as a new buffer. An
        // emptied source is handed over as well, so the output does not keep the old one.
        if (audio_output_.source(source) != buffer)
            audio_output_.set_source(source, buffer);
    }
}

// Runs as the session changes, before the figures redraw. A new recording
// ends the playback of the old one: its rate and length no longer hold, and
// the start point goes back to the beginning. A source that sounds and is
// gone stops the sound: the plots no longer show it.
void Player::follow(const Changes& changes)
{
    if (changes.playback)
        follow_choices();
    if (changes.recording) {
        if (is_playing()) {
            // Stopped directly and not through stop, which would write its own status text and
            // report a failure; here the note below gives the reason.
            playback_end_timer_->stop();
            try {
                audio_output_.stop();
            } catch (const std::exception&) {
                // The stream is released regardless.
            }
            controller_.add_status_note(QStringLiteral("Playback stopped: a recording was loaded in its place."));
        }
    }
    if (!(changes.recording || changes.working_signal || changes.filtered_result))
        return;
    const Source sounding_source = audio_output_.selected();
    // Asks the session and not the output, which holds the old buffers until the hand-over below.
    // A source that was replaced, and not removed, passes this test and sounds on with its new
    // buffer.
    if (audio_output_.is_sounding() && !buffer_of(controller_.state(), sounding_source)) {
        playback_end_timer_->stop();
        try {
            audio_output_.stop();
        } catch (const std::exception&) {
            // The stream is released regardless.
        }
        // The result goes with the working signal it was made from, or
        // with its filter (an undo of the first application).
        QString why = QStringLiteral("Playback stopped: the recording it played is gone.");
        if (sounding_source == Source::filtered)
            why = changes.working_signal
                      ? QStringLiteral("Playback stopped: the filtered result was discarded with the old working "
                                       "signal. Apply the filter again to hear it.")
                      : QStringLiteral("Playback stopped: the filtered result went with the filter that was undone.");
        controller_.add_status_note(why);
    }
    hand_sources_to_player();
    notify();
}

void Player::notify()
{
    emit state_changed();
    // Switching sources emits state_changed alone. Playing over a sound that runs emits
    // playing_changed twice, false from the notify in stop and true from the one in start.
    const bool playing = is_playing();
    if (playing != was_playing_) {
        was_playing_ = playing;
        emit playing_changed(playing);
    }
}

}  // namespace sorvane
