/*
 * Plays the original or the filtered audio for the chosen number of seconds and keeps the playing
 * state in step with it. Both play buttons lead to play_audio, which stops a running playback,
 * plans the length, starts the output and arms a one-shot timer. When the timer fires, the playing
 * flag is cleared and the end is announced. Each playback has a number, and playback_id_ holds the
 * current one or 0 when there is none. The playback group must be built first, since it creates
 * the duration field and the timer.
 */
#include "app/sorvane.h"

#include "audio/playback_plan.h"
#include "core/number_parse.h"
#include "core/text_format.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace sorvane {

void Sorvane::setup_playback_group(QGroupBox* group)
{
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(4);   // 2 pixels above and below each button

    struct ButtonDef {
        const char* object_name;
        QString text;
        // A member function pointer lets one loop connect all the buttons; a new button needs only
        // a new table entry.
        void (Sorvane::*action)();
    };
    const ButtonDef buttons[] = {
        {"play_original_button", QStringLiteral("Play Original"), &Sorvane::play_original},
        {"play_filtered_button", QStringLiteral("Play Filtered"), &Sorvane::play_filtered},
        {"stop_button", QStringLiteral("Stop"), &Sorvane::stop_audio},
    };
    for (const auto& def : buttons) {
        auto* button = new QPushButton(def.text, group);
        button->setObjectName(QLatin1String(def.object_name));
        // Copied out of the table because the table is local and is gone by the time a button is
        // clicked.
        const auto action = def.action;
        QObject::connect(button, &QPushButton::clicked, root_, [this, action] { (this->*action)(); });
        layout->addWidget(button);
    }
    layout->addSpacing(1);   // 5 pixels above the duration row with the spacing

    auto* row = new QWidget(group);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->addWidget(new QLabel(QStringLiteral("Playback Duration (s):"), row));
    row_layout->addStretch(1);
    playback_duration_ = new QLineEdit(QStringLiteral("5.0"), row);
    playback_duration_->setObjectName(QStringLiteral("playback_duration"));
    const QMargins margins = playback_duration_->textMargins() + playback_duration_->contentsMargins();
    // Room for eight digits, the margins and 8 pixels more: digits 7 pixels wide and no margins
    // give 56 + 8 = 64.
    playback_duration_->setFixedWidth(playback_duration_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8 +
                                      margins.left() + margins.right() + 8);
    row_layout->addWidget(playback_duration_);
    layout->addWidget(row);

    // The timer has no Qt parent; the unique_ptr owns it. Single shot means one end notice per
    // start.
    playback_end_timer_ = std::make_unique<QTimer>();
    playback_end_timer_->setSingleShot(true);
}

void Sorvane::play_original()
{
    if (!state_.original_audio) {
        dialogs_->warning(root_, QStringLiteral("Warning"), QStringLiteral("No audio loaded."));
        return;
    }
    play_audio(state_.original_audio, QStringLiteral("Original"));
}

void Sorvane::play_filtered()
{
    if (!state_.filtered_audio) {
        dialogs_->warning(root_, QStringLiteral("Warning"), QStringLiteral("No filtered audio available."));
        return;
    }
    play_audio(state_.filtered_audio, QStringLiteral("Filtered"));
}

void Sorvane::play_audio(const SampleBuffer& audio_data, const QString& label)
{
    // This comes before the duration is parsed, so a running playback ends even if the new one
    // then fails to start.
    if (state_.is_playing)
        stop_audio();
    try {
        const double duration_s = parse_float(playback_duration_->text().toStdString());
        // value() throws when no rate is set, and the catch below reports it like any other
        // failure.
        const int sample_rate = state_.sample_rate.value();
        const PlaybackPlan plan = plan_playback(duration_s, sample_rate, audio_data->size());

        state_.is_playing = true;
        update_status(QStringLiteral("Playing %1 audio for %2 seconds...")
                          .arg(label, QString::fromStdString(fixed(duration_s, 1))));
        audio_output_.start(audio_data, plan.length, sample_rate);

        // The timer belongs to this playback: a newer playback or a stop
        // re-arms or halts it, so no stale notice ever reaches the status.
        const unsigned id = ++last_playback_id_;
        playback_id_ = id;
        // Removes the previous playback's handler. Otherwise handlers would pile up and one
        // timeout would call them all.
        playback_end_timer_->disconnect();
        QObject::connect(playback_end_timer_.get(), &QTimer::timeout, root_,
                         [this, duration_s, label, id] { reset_playing_flag(duration_s, label, id); });
        playback_end_timer_->start(plan.notice_delay_ms);
    } catch (const std::exception& e) {
        update_status(QStringLiteral("Error playing audio"));
        dialogs_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Could not play audio: ") + QString::fromStdString(e.what()));
        // The flag may have been set before the failure, so it is taken back here.
        state_.is_playing = false;
    }
}

void Sorvane::reset_playing_flag(double /*duration_s*/, const QString& label, unsigned playback_id)
{
    // Ignores a notice from a playback that is no longer current: if number 2 has started, a call
    // carrying 1 returns without touching the flag or the status.
    if (playback_id != playback_id_)
        return;
    playback_id_ = 0;
    audio_output_.release_if_finished();
    state_.is_playing = false;
    update_status(QStringLiteral("Finished playing %1 audio").arg(label));
}

void Sorvane::stop_audio()
{
    // The output is stopped before anything else changes. If that throws, the timer is still
    // armed, and its notice can clear the playing flag later.
    try {
        audio_output_.stop();
    } catch (const std::exception&) {
        return;   // a failed stop changes nothing, and says nothing
    }
    playback_end_timer_->stop();
    playback_id_ = 0;
    state_.is_playing = false;
    update_status(QStringLiteral("Audio playback stopped"));
}

// Unlike stop_audio, this writes no status and lets an exception from the output reach the caller.
// The timer is checked because it exists only once the playback group has been built.
void Sorvane::stop_output_for_shutdown()
{
    if (playback_end_timer_)
        playback_end_timer_->stop();
    playback_id_ = 0;
    audio_output_.stop();
}

}  // namespace sorvane
