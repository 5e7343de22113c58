/*
 * Builds the playback controls as a view over the controller's Player: clicks, keys and typed text
 * go to the player, which holds the choices and knows what sounds. The way back has two routes.
 * The player's state_changed signal and changes to the recording, the noise or the signals run
 * show_state for the buttons, while changes to the playback choices run show_choices for the
 * duration and the toggles. The panel keeps no playback state of its own.
 */
#include "app/panels/playback_panel.h"

#include "app/controller.h"
#include "app/player.h"
#include "session/session.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace sorvane {

namespace {

// This order decides which source is A, B and C and which key selects it. The names, tips, letters
// and source_buttons_ are indexed in step with it, so a change of order has to be made in all of
// them.
constexpr std::array<Source, 3> all_sources{Source::clean, Source::working, Source::filtered};

}  // namespace

// The controller and its player are held by reference and must outlive the panel.
PlaybackPanel::PlaybackPanel(Controller& controller, QWidget* parent)
    : QGroupBox(QStringLiteral("Playback"), parent), controller_(controller), player_(controller.player())
{
    setObjectName(QStringLiteral("playback_group"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);   // 2 pixels above and below each button

    // Creates, connects and places one button, so the order of the calls below is the order on
    // screen.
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
    // Checked while their source sounds; a click still starts it anew.
    play_original_button_->setCheckable(true);
    // A click flips the check of such a button by itself, whatever the player does. It is
    // show_state that sets the check from what really sounds.
    play_filtered_button_->setCheckable(true);
    layout->addSpacing(1);   // 5 pixels above the duration row with the spacing

    auto* row = new QWidget(this);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->addWidget(new QLabel(QStringLiteral("Playback Duration (s):"), row));
    row_layout->addStretch(1);
    playback_duration_ = new QLineEdit(row);
    playback_duration_->setObjectName(QStringLiteral("playback_duration"));
    // The fixed width holds eight zeros, the margins and 8 pixels more. With a digit 7 pixels wide
    // and no margins that is 7 * 8 + 8 = 64 pixels.
    const QMargins margins = playback_duration_->textMargins() + playback_duration_->contentsMargins();
    playback_duration_->setFixedWidth(playback_duration_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8 +
                                      margins.left() + margins.right() + 8);
    // The entry writes its text into the choices at once.
    connect(playback_duration_, &QLineEdit::textChanged, this,
            [this](const QString& text) { player_.set_duration_text(text.toStdString()); });
    row_layout->addWidget(playback_duration_);
    layout->addWidget(row);

    // A/B/C: the three signals at the same position.
    auto* compare = new QWidget(this);
    auto* compare_layout = new QHBoxLayout(compare);
    compare_layout->setContentsMargins(0, 0, 0, 0);
    compare_layout->setSpacing(4);
    const std::array<const char*, 3> names{"source_a_button", "source_b_button", "source_c_button"};
    const std::array<QString, 3> tips{QStringLiteral("Listen to the clean recording"),
                                      QStringLiteral("Listen to the working signal (with its noise)"),
                                      QStringLiteral("Listen to the filtered result")};
    // One index gives the name, tip, key and label: k = 0 is the clean recording with key 1, and k
    // = 2 the filtered result with key 3.
    for (std::size_t k = 0; k < all_sources.size(); ++k) {
        // A local copy that the two lambdas below capture by value, so each button and key keeps
        // its own source after the loop has moved on.
        const Source source = all_sources[k];
        auto* button = new QPushButton(compare);
        button->setObjectName(QLatin1String(names[k]));
        button->setCheckable(true);
        button->setToolTip(tips[k] + QStringLiteral(", at the same position (") + QString::number(k + 1) +
                           QStringLiteral(")"));
        connect(button, &QPushButton::clicked, this, [this, source] { player_.select(source); });
        compare_layout->addWidget(button);
        source_buttons_[k] = button;
        // Qt's digit keys have consecutive codes, so adding k to Key_1 gives the keys 1, 2 and 3.
        auto* key = new QShortcut(QKeySequence(Qt::Key_1 + static_cast<int>(k)), this);
        // The keys work wherever the focus is in the window, not only inside this panel. A focused
        // line edit takes digits first, so a 2 typed as a duration stays text.
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, [this, source] { player_.select(source); });
    }
    layout->addWidget(compare);

    auto* toggles = new QWidget(this);
    auto* toggles_layout = new QHBoxLayout(toggles);
    toggles_layout->setContentsMargins(0, 0, 0, 0);
    loop_toggle_ = new QCheckBox(QStringLiteral("Loop"), toggles);
    loop_toggle_->setObjectName(QStringLiteral("loop_toggle"));
    loop_toggle_->setToolTip(QStringLiteral("Repeat the segment until stopped"));
    // The toggled signal comes from setChecked as well as from a click, which is why show_choices
    // has to block it.
    connect(loop_toggle_, &QCheckBox::toggled, this, [this](bool on) { player_.set_looping(on); });
    match_loudness_toggle_ = new QCheckBox(QStringLiteral("Match loudness"), toggles);
    match_loudness_toggle_->setObjectName(QStringLiteral("match_loudness_toggle"));
    match_loudness_toggle_->setToolTip(
        QStringLiteral("Play A, B and C at the same RMS level, so that louder does not pass for better"));
    connect(match_loudness_toggle_, &QCheckBox::toggled, this, [this](bool on) { player_.set_match_loudness(on); });
    toggles_layout->addWidget(loop_toggle_);
    toggles_layout->addWidget(match_loudness_toggle_);
    toggles_layout->addStretch(1);
    layout->addWidget(toggles);

    connect(&player_, &Player::state_changed, this, &PlaybackPanel::show_state);
    connect(&controller_, &Controller::changed, this, [this](const Changes& changes) {
        if (changes.playback)
            show_choices();
        // The labels depend on the document too, for instance on added noise, so they are
        // refreshed even when the player's own state did not change.
        if (changes.noise || changes.working_signal || changes.filtered_result || changes.recording)
            show_state();
    });
    // The A, B and C buttons were created without text and the duration is still empty; these two
    // calls fill them before the panel is first seen.
    show_choices();
    show_state();
}

// "Original" here is the working signal with any noise added to it. The clean recording is played
// by the A button instead.
void PlaybackPanel::play_original()
{
    player_.play(Source::working);
}

void PlaybackPanel::play_filtered()
{
    player_.play(Source::filtered);
}

void PlaybackPanel::stop_audio()
{
    player_.stop();
}

void PlaybackPanel::show_state()
{
    const bool playing = player_.is_playing();
    // Used only together with playing, so the source reported while nothing sounds cannot leave a
    // button checked.
    const Source sounding = player_.sounding();
    const QString original = player_.label_of(Source::working);
    const QString filtered = player_.label_of(Source::filtered);
    play_original_button_->setChecked(playing && sounding == Source::working);
    play_original_button_->setText(playing && sounding == Source::working ? QStringLiteral("■ Playing ") + original
                                                                          : QStringLiteral("Play ") + original);
    play_filtered_button_->setChecked(playing && sounding == Source::filtered);
    play_filtered_button_->setText(playing && sounding == Source::filtered ? QStringLiteral("■ Playing ") + filtered
                                                                           : QStringLiteral("Play Filtered"));
    const std::array<QString, 3> letters{QStringLiteral("A "), QStringLiteral("B "), QStringLiteral("C ")};
    // A source can have two buttons: while the working signal sounds, both "Play Original" and B
    // are checked.
    for (std::size_t k = 0; k < all_sources.size(); ++k) {
        source_buttons_[k]->setText(letters[k] + player_.label_of(all_sources[k]));
        source_buttons_[k]->setChecked(playing && sounding == all_sources[k]);
    }
}

void PlaybackPanel::show_choices()
{
    const PlaybackChoices& choices = player_.choices();
    const QString duration = QString::fromStdString(choices.duration_text);
    // Writing the same text again would move the cursor to the end in the middle of typing. When
    // the text does differ, textChanged sends it on to the player, but it is the text just read
    // from there.
    if (playback_duration_->text() != duration)
        playback_duration_->setText(duration);
    // Both blockers last until the end of the method, so showing the stored choices does not send
    // them to the player as new ones.
    const QSignalBlocker block_loop(loop_toggle_);
    loop_toggle_->setChecked(choices.loop);
    const QSignalBlocker block_match(match_loudness_toggle_);
    match_loudness_toggle_->setChecked(choices.match_loudness);
}

}  // namespace sorvane
