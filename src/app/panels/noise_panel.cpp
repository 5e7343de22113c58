/*
 * Builds the noise controls and keeps them in step with the controller's document in both
 * directions. An edit goes through store_inputs to the session, and the controller's changed
 * signal brings stored inputs back through show_inputs; the showing_ flag and comparisons of
 * values keep the two from feeding each other. Adding noise and resetting first check for a
 * recording, then run as background work that sets the status text when done.
 */
#include "app/panels/noise_panel.h"

#include "app/fonts.h"
#include "app/controller.h"
#include "app/number_spin_box.h"
#include "base/error.h"
#include "base/number_parse.h"
#include "base/text_format.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace sorvane {

namespace {

// The colour is a style sheet colour name; with null no style sheet is set and the label keeps its
// inherited colour.
QLabel* noise_label(const QString& text, int point_size, const char* colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(arial(point_size));
    if (colour)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A row with its label at the left and its spin box at the right.
QWidget* spin_row(const QString& caption, NumberSpinBox* spin, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(caption, row));
    layout->addStretch(1);
    // The spin box arrives without a parent and gets the row as its parent here, so it is deleted
    // together with the row.
    spin->setParent(row);
    layout->addWidget(spin);
    return row;
}

}  // namespace

NoisePanel::NoisePanel(Controller& controller, QWidget* parent)
    : QGroupBox(QStringLiteral("🔊 Add Gaussian White Noise"), parent), controller_(controller)
{
    setObjectName(QStringLiteral("noise_group"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    layout->addWidget(noise_label(QStringLiteral("Test your filters with noisy audio signals:"), 9,
                                  nullptr, this));
    layout->addSpacing(5);

    noise_explanation_ = noise_label(QStringLiteral("SNR mode: Noise level relative to signal strength"),
                                     8, "darkgray", this);
    noise_explanation_->setObjectName(QStringLiteral("noise_explanation"));
    layout->addWidget(noise_explanation_);
    layout->addSpacing(5);

    auto* type_block = new QWidget(this);
    auto* type_layout = new QVBoxLayout(type_block);
    type_layout->setContentsMargins(0, 0, 0, 0);
    type_layout->setSpacing(0);
    type_layout->addWidget(new QLabel(QStringLiteral("Noise Type:"), type_block));
    noise_type_snr_ = new QRadioButton(QStringLiteral("SNR-based (relative to signal)"), type_block);
    noise_type_snr_->setObjectName(QStringLiteral("noise_type_snr"));
    noise_type_amplitude_ = new QRadioButton(QStringLiteral("Constant amplitude (dB)"), type_block);
    noise_type_amplitude_->setObjectName(QStringLiteral("noise_type_amplitude"));
    // A button group is exclusive by default, so checking one mode clears the other.
    auto* type_group = new QButtonGroup(type_block);
    for (QRadioButton* radio : {noise_type_snr_, noise_type_amplitude_}) {
        type_group->addButton(radio);
        auto* indent = new QHBoxLayout();
        indent->setContentsMargins(20, 0, 0, 0);
        indent->addWidget(radio);
        indent->addStretch(1);
        type_layout->addLayout(indent);
        // Setting a radio button from code does not emit clicked, so show_inputs can set the mode
        // without coming through here. The visible row is switched first, then the choice is
        // stored.
        connect(radio, &QRadioButton::clicked, this, [this] {
            update_noise_controls();
            store_inputs();
        });
    }
    noise_type_snr_->setChecked(true);
    layout->addWidget(type_block);
    layout->addSpacing(10);

    // Both rows sit in the same place; only the selected mode's row shows,
    // and the hidden one keeps its text for when its mode comes back.
    snr_var_ = new NumberSpinBox(5.0, 50.0, 5.0, 20.0);
    snr_var_->setObjectName(QStringLiteral("snr_var"));
    snr_control_frame_ = spin_row(QStringLiteral("Signal-to-Noise Ratio (dB):"), snr_var_, this);
    snr_control_frame_->setObjectName(QStringLiteral("snr_control_frame"));
    layout->addWidget(snr_control_frame_);

    amplitude_var_ = new NumberSpinBox(-80.0, -10.0, 5.0, -40.0);
    amplitude_var_->setObjectName(QStringLiteral("amplitude_var"));
    amplitude_control_frame_ = spin_row(QStringLiteral("Noise Level (dB):"), amplitude_var_, this);
    amplitude_control_frame_->setObjectName(QStringLiteral("amplitude_control_frame"));
    // Matches the SNR button checked above. The show_inputs call at the end of the constructor
    // shows the row that belongs to the stored mode.
    amplitude_control_frame_->hide();
    layout->addWidget(amplitude_control_frame_);
    layout->addSpacing(10);

    auto* buttons = new QWidget(this);
    auto* button_layout = new QHBoxLayout(buttons);
    button_layout->setContentsMargins(0, 0, 0, 0);
    button_layout->setSpacing(4);
    auto* add = new QPushButton(QStringLiteral("➕ Add Noise"), buttons);
    add->setObjectName(QStringLiteral("add_noise_button"));
    auto* reset = new QPushButton(QStringLiteral("🔄 Reset to Original"), buttons);
    reset->setObjectName(QStringLiteral("reset_to_original_button"));
    button_layout->addWidget(add, 1);
    button_layout->addWidget(reset, 1);
    connect(add, &QPushButton::clicked, this, &NoisePanel::add_noise);
    connect(reset, &QPushButton::clicked, this, &NoisePanel::reset_to_original);
    layout->addWidget(buttons);
    layout->addSpacing(5);

    noise_status_ = noise_label(QStringLiteral("No noise added"), 8, "gray", this);
    noise_status_->setObjectName(QStringLiteral("noise_status"));
    layout->addWidget(noise_status_);
    // These connections already exist when show_inputs runs below, so a text_changed signal caused
    // by its writes does reach store_inputs, where showing_ turns it away.
    connect(snr_var_, &NumberSpinBox::text_changed, this, &NoisePanel::store_inputs);
    connect(amplitude_var_, &NumberSpinBox::text_changed, this, &NoisePanel::store_inputs);
    connect(&controller_, &Controller::changed, this, &NoisePanel::show_changes);
    // Replaces the start values above with the document's mode and levels. The status label is not
    // touched and keeps its start text until the first change.
    show_inputs();
}

// Passes only a seed to the session, so the mode and the level come from the inputs stored there
// and not from the controls. This relies on store_inputs having run after each edit.
void NoisePanel::add_noise()
{
    static const ActionTexts texts{QStringLiteral("Error adding noise"), QStringLiteral("Could not add noise: ")};
    // Without a recording the session answers with its warning before any
    // control is read.
    if (!controller_.session().has_recording()) {
        controller_.perform(texts, [](Session& session) { return session.add_noise(NoiseSettings{}); });
        return;
    }
    // A fresh random seed for every draw, kept with the noise, so that a
    // saved project brings back this very draw.
    const std::uint64_t seed = make_random_generator()();
    // The seed is captured by value because the work may run after this method has returned. The
    // result tells whether the work was started at all.
    const bool started = controller_.perform_in_background(
        {BackgroundWork::Kind::noise, QStringLiteral("Adding noise…"), texts,
         [seed](Session& session) { return session.add_noise_from_inputs(seed); }, [this] {
             // Runs after the session call, so noise_info already describes the noise just added.
             controller_.set_status(QStringLiteral("Gaussian white noise added (") +
                                    QString::fromStdString(controller_.state().noise_info) + QLatin1Char(')'));
         }});
    // When the work was not started, the status text is left as it is instead of announcing noise
    // that will not come.
    if (started)
        controller_.set_status(QStringLiteral("Adding Gaussian white noise..."));
}

// Quick for the working signal itself, but the kept designs' results are
// computed again on the clean one: in the background too.
void NoisePanel::reset_to_original()
{
    static const ActionTexts texts{QStringLiteral("Error resetting audio"), QStringLiteral("Could not reset audio: ")};
    // As in add_noise, the call without a recording goes straight to the session for its answer,
    // and no background work is started.
    if (!controller_.session().has_recording()) {
        controller_.perform(texts, [](Session& session) { return session.reset_to_original(); });
        return;
    }
    // Runs under the same kind of background work as add_noise, with its own progress text and its
    // own error texts.
    controller_.perform_in_background({BackgroundWork::Kind::noise, QStringLiteral("Resetting to the original…"),
                                       texts, [](Session& session) { return session.reset_to_original(); }, [this] {
                                           controller_.set_status(
                                               QStringLiteral("Audio reset to original clean version"));
                                       }});
}

void NoisePanel::show_changes(const Changes& changes)
{
    update_noise_status();
    // The controls are rewritten only when the noise inputs changed, so an unrelated change does
    // not disturb a level that is being typed.
    if (changes.noise_inputs)
        show_inputs();
}

// Gathers the mode and both level texts, not just the visible one, so that the hidden level is
// stored too. The levels go in as text, without being parsed here, so a half-typed entry such as
// "-" can be kept as it stands.
void NoisePanel::store_inputs()
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not keep the noise settings: ")};
    // While show_inputs writes the controls one after another, they hold a mixture of new and old
    // values. Storing at that moment would, for example, put the new mode into the document
    // together with the old levels.
    if (showing_)
        return;
    NoiseInputs inputs;
    inputs.mode = noise_type_snr_->isChecked() ? NoiseMode::snr : NoiseMode::amplitude;
    inputs.snr_db_text = snr_var_->value_text().toStdString();
    inputs.amplitude_db_text = amplitude_var_->value_text().toStdString();
    // Signals also arrive without a real difference, as when the radio button that is already
    // checked is clicked again. Such a signal must not become an edit.
    if (inputs == controller_.state().noise_inputs)
        return;
    controller_.edit(texts, [inputs](Session& session) { return session.set_noise_inputs(inputs); });
}

// The way from the document to the controls, the reverse of store_inputs.
void NoisePanel::show_inputs()
{
    // Taken as a copy, so that all three controls are filled from the same values even if the
    // state changes while they are written.
    const NoiseInputs inputs = controller_.state().noise_inputs;
    showing_ = true;
    const bool snr = inputs.mode == NoiseMode::snr;
    (snr ? noise_type_snr_ : noise_type_amplitude_)->setChecked(true);
    // Writes a box only when its text differs. Text that was typed here and comes back from the
    // document therefore leaves the box alone.
    const auto show = [](NumberSpinBox* box, const std::string& text) {
        const QString wanted = QString::fromStdString(text);
        if (box->value_text() != wanted)
            box->set_value_text(wanted);
    };
    show(snr_var_, inputs.snr_db_text);
    show(amplitude_var_, inputs.amplitude_db_text);
    // Lowered only after the last box is written. The call that follows stores nothing, so it
    // needs no guard.
    showing_ = false;
    update_noise_controls();
}

void NoisePanel::update_noise_status()
{
    const SessionState& s = controller_.state();
    if (s.has_noise) {
        noise_status_->setText(QStringLiteral("✅ Noise added (") + QString::fromStdString(s.noise_info) +
                               QLatin1Char(')'));
        noise_status_->setStyleSheet(QStringLiteral("color: darkgreen;"));
    } else {
        noise_status_->setText(QStringLiteral("❌ No noise added (clean audio)"));
        noise_status_->setStyleSheet(QStringLiteral("color: gray;"));
    }
}

// Goes by the radio button and not by the document, so it works for a click that is not stored yet
// as well as after show_inputs has set the mode.
void NoisePanel::update_noise_controls()
{
    const bool snr = noise_type_snr_->isChecked();
    // The two rows get opposite values, so exactly one of them is set to show.
    snr_control_frame_->setVisible(snr);
    amplitude_control_frame_->setVisible(!snr);
    noise_explanation_->setText(
        snr ? QStringLiteral("SNR mode: Noise level relative to signal strength")
            : QStringLiteral("Constant amplitude: Flat noise floor at specified dB level (0 dB = full scale)"));
}

}  // namespace sorvane
