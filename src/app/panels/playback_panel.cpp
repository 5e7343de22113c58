#include "app/panels/playback_panel.h"

#include "app/main_window.h"
#include "audio/playback_plan.h"
#include "core/number_parse.h"
#include "core/text_format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sorvane {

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

    playback_end_timer_ = new QTimer(this);
    playback_end_timer_->setSingleShot(true);
    connect(playback_end_timer_, &QTimer::timeout, this, &PlaybackPanel::reset_playing_flag);
}

PlaybackPanel::~PlaybackPanel() = default;

bool PlaybackPanel::is_playing() const
{
    return audio_output_.is_sounding() || playback_end_timer_->isActive();
}

void PlaybackPanel::play_original()
{
    const SampleBuffer& audio = window_.session().state().original_audio;
    if (!audio) {
        window_.perform({}, [] { return Outcome::warn("No audio loaded."); });
        return;
    }
    play_audio(audio, QStringLiteral("Original"));
}

void PlaybackPanel::play_filtered()
{
    const SampleBuffer& audio = window_.session().state().filtered_audio;
    if (!audio) {
        window_.perform({}, [] { return Outcome::warn("No filtered audio available."); });
        return;
    }
    play_audio(audio, QStringLiteral("Filtered"));
}

void PlaybackPanel::play_or_stop(void (PlaybackPanel::*play)())
{
    if (is_playing())
        stop_audio();
    else
        (this->*play)();
}

// The segment shares the session's buffer: buffers are never changed in
// place, so a later change of the session does not disturb the sound.
void PlaybackPanel::play_audio(const SampleBuffer& audio_data, const QString& label)
{
    static const ActionTexts texts{QStringLiteral("Error playing audio"), QStringLiteral("Could not play audio: ")};
    if (is_playing())
        stop_audio();
    const SampleBuffer segment = audio_data;
    window_.perform(texts, [&] {
        const double duration_s = parse_float(playback_duration_->text().toStdString());
        const int sample_rate = window_.session().state().sample_rate.value();
        const PlaybackPlan plan = plan_playback(duration_s, sample_rate, segment->size());

        window_.update_status(QStringLiteral("Playing ") + label + QStringLiteral(" audio for ") +
                              QString::fromStdString(fixed(duration_s, 1)) + QStringLiteral(" seconds..."));
        audio_output_.start(segment, plan.length, sample_rate);
        playback_label_ = label;
        playback_end_timer_->start(plan.notice_delay_ms);
        return Outcome::success({});
    });
}

void PlaybackPanel::reset_playing_flag()
{
    audio_output_.release_if_finished();
    window_.update_status(QStringLiteral("Finished playing ") + playback_label_ + QStringLiteral(" audio"));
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
}

void PlaybackPanel::stop_output_for_shutdown()
{
    playback_end_timer_->stop();
    audio_output_.stop();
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
