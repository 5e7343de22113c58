/*
 * Builds the noise controls and switches the working audio between the clean recording and a noisy
 * version of it. clean_audio is the source that is only read here, while original_audio is what
 * gets plotted, played and filtered. Adding noise and resetting both replace original_audio,
 * update the noise flag and text, drop the filtered result and then redraw. The mode buttons only
 * change which level row is visible; the level is read when noise is added.
 */
#include "app/sorvane.h"

#include "app/fonts.h"
#include "app/number_spin_box.h"
#include "audio/noise.h"
#include "core/number_parse.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace sorvane {

namespace {

// Unlike the font, the colour is optional: null leaves the default text colour.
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
    // The spin box arrives without a parent. From here the row owns it and deletes it with itself.
    spin->setParent(row);
    layout->addWidget(spin);
    return row;
}

}  // namespace

void Sorvane::setup_noise_group(QGroupBox* group)
{
    // Made once for the group and handed to each noise run, so add_noise must not be called before
    // this setup.
    noise_rng_ = make_random_generator();

    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(0);

    layout->addWidget(noise_label(QStringLiteral("Test your filters with noisy audio signals:"), 9,
                                  nullptr, group));
    layout->addSpacing(5);

    noise_explanation_ = noise_label(QStringLiteral("SNR mode: Noise level relative to signal strength"),
                                     8, "darkgray", group);
    noise_explanation_->setObjectName(QStringLiteral("noise_explanation"));
    layout->addWidget(noise_explanation_);
    layout->addSpacing(5);

    auto* type_block = new QWidget(group);
    auto* type_layout = new QVBoxLayout(type_block);
    type_layout->setContentsMargins(0, 0, 0, 0);
    type_layout->setSpacing(0);
    type_layout->addWidget(new QLabel(QStringLiteral("Noise Type:"), type_block));
    noise_type_snr_ = new QRadioButton(QStringLiteral("SNR-based (relative to signal)"), type_block);
    noise_type_snr_->setObjectName(QStringLiteral("noise_type_snr"));
    noise_type_amplitude_ = new QRadioButton(QStringLiteral("Constant amplitude (dB)"), type_block);
    noise_type_amplitude_->setObjectName(QStringLiteral("noise_type_amplitude"));
    // The group keeps exactly one of the two modes checked, which is why the rest of the code
    // tests noise_type_snr_ alone and takes the amplitude mode otherwise.
    auto* type_group = new QButtonGroup(type_block);
    for (QRadioButton* radio : {noise_type_snr_, noise_type_amplitude_}) {
        type_group->addButton(radio);
        auto* indent = new QHBoxLayout();
        indent->setContentsMargins(20, 0, 0, 0);
        indent->addWidget(radio);
        indent->addStretch(1);
        type_layout->addLayout(indent);
        // clicked is sent for user clicks but not for setChecked, so selecting the default below
        // does not call update_noise_controls while the level rows do not exist yet.
        QObject::connect(radio, &QRadioButton::clicked, root_, [this] { update_noise_controls(); });
    }
    // As no handler runs for this, the starting state is matched by hand: the explanation above
    // already has the SNR text, and the amplitude row is hidden below.
    noise_type_snr_->setChecked(true);
    layout->addWidget(type_block);
    layout->addSpacing(10);

    // Both rows sit in the same place; only the selected mode's row shows,
    // and the hidden one keeps its text for when its mode comes back.
    snr_var_ = new NumberSpinBox(5.0, 50.0, 5.0, 20.0);
    snr_var_->setObjectName(QStringLiteral("snr_var"));
    snr_control_frame_ = spin_row(QStringLiteral("Signal-to-Noise Ratio (dB):"), snr_var_, group);
    snr_control_frame_->setObjectName(QStringLiteral("snr_control_frame"));
    layout->addWidget(snr_control_frame_);

    amplitude_var_ = new NumberSpinBox(-80.0, -10.0, 5.0, -40.0);
    amplitude_var_->setObjectName(QStringLiteral("amplitude_var"));
    amplitude_control_frame_ = spin_row(QStringLiteral("Noise Level (dB):"), amplitude_var_, group);
    amplitude_control_frame_->setObjectName(QStringLiteral("amplitude_control_frame"));
    // An explicit hide keeps the row hidden when the window around it is shown; it appears once
    // update_noise_controls asks for it.
    amplitude_control_frame_->hide();
    layout->addWidget(amplitude_control_frame_);
    layout->addSpacing(10);

    auto* buttons = new QWidget(group);
    auto* button_layout = new QHBoxLayout(buttons);
    button_layout->setContentsMargins(0, 0, 0, 0);
    button_layout->setSpacing(4);
    auto* add = new QPushButton(QStringLiteral("➕ Add Noise"), buttons);
    add->setObjectName(QStringLiteral("add_noise_button"));
    auto* reset = new QPushButton(QStringLiteral("🔄 Reset to Original"), buttons);
    reset->setObjectName(QStringLiteral("reset_to_original_button"));
    // Equal stretch factors let the two buttons share the width of the row.
    button_layout->addWidget(add, 1);
    button_layout->addWidget(reset, 1);
    QObject::connect(add, &QPushButton::clicked, root_, [this] { add_noise(); });
    QObject::connect(reset, &QPushButton::clicked, root_, [this] { reset_to_original(); });
    layout->addWidget(buttons);
    layout->addSpacing(5);

    noise_status_ = noise_label(QStringLiteral("No noise added"), 8, "gray", group);
    noise_status_->setObjectName(QStringLiteral("noise_status"));
    layout->addWidget(noise_status_);
}

void Sorvane::add_noise()
{
    // The noise is built on the clean recording, so that is the buffer that must exist, not
    // original_audio.
    if (!state_.clean_audio) {
        dialogs_->warning(root_, QStringLiteral("Warning"), QStringLiteral("Please load an audio file first."));
        return;
    }
    try {
        update_status(QStringLiteral("Adding Gaussian white noise..."));

        NoiseSettings settings;
        if (noise_type_snr_->isChecked()) {
            settings.mode = NoiseMode::snr;
            // The level is parsed inside the try block and before state_ is touched, so an
            // exception here leaves the current audio as it was.
            settings.level_db = parse_float(snr_var_->value_text().toStdString());
        } else {
            settings.mode = NoiseMode::amplitude;
            settings.level_db = parse_float(amplitude_var_->value_text().toStdString());
        }
        // The namespace is spelled out because plain add_noise would find this member function,
        // which takes no arguments. Starting from clean_audio means that pressing the button twice
        // replaces the first noise instead of adding a second layer.
        NoiseResult noisy = sorvane::add_noise(*state_.clean_audio, settings, noise_rng_);

        // The noisy samples go into a buffer of their own; clean_audio stays as it is for the next
        // run or a reset.
        state_.original_audio = make_buffer(std::move(noisy.samples));
        state_.noise_info = std::move(noisy.info);
        state_.has_noise = true;
        // Reads has_noise and noise_info, so it has to come after both are set.
        update_noise_status();
        // The filtered audio was computed from the previous input and no longer matches. Clearing
        // it before the redraw keeps it out of the plots, and play_filtered warns until the filter
        // is applied again. current_filter stays, so the Bode plot needs no redraw.
        state_.filtered_audio.reset();

        plot_spectrum();
        plot_time_domain();
        update_status(QStringLiteral("Gaussian white noise added (%1)")
                          .arg(QString::fromStdString(state_.noise_info)));
    } catch (const std::exception& e) {
        update_status(QStringLiteral("Error adding noise"));
        dialogs_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Could not add noise: ") + QString::fromStdString(e.what()));
    }
}

// Undoes add_noise by pointing original_audio back at the clean buffer. The filter itself is kept,
// but its result is dropped, as it may have been made from noisy input.
void Sorvane::reset_to_original()
{
    if (!state_.clean_audio) {
        dialogs_->warning(root_, QStringLiteral("Warning"), QStringLiteral("No original audio to reset to."));
        return;
    }
    try {
        // Buffers are immutable, so sharing the clean one is the copy.
        state_.original_audio = state_.clean_audio;
        state_.has_noise = false;
        // Cleared with the flag, since the plots receive both values and should not get an old
        // description.
        state_.noise_info.clear();
        update_noise_status();
        state_.filtered_audio.reset();

        plot_spectrum();
        plot_time_domain();
        update_status(QStringLiteral("Audio reset to original clean version"));
    } catch (const std::exception& e) {
        update_status(QStringLiteral("Error resetting audio"));
        dialogs_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Could not reset audio: ") + QString::fromStdString(e.what()));
    }
}

void Sorvane::update_noise_status()
{
    // Lets callers such as load_preset run when the label has not been built.
    if (!noise_status_)
        return;
    if (state_.has_noise) {
        noise_status_->setText(QStringLiteral("✅ Noise added (%1)").arg(QString::fromStdString(state_.noise_info)));
        noise_status_->setStyleSheet(QStringLiteral("color: darkgreen;"));
    } else {
        noise_status_->setText(QStringLiteral("❌ No noise added (clean audio)"));
        noise_status_->setStyleSheet(QStringLiteral("color: gray;"));
    }
}

// Runs on a click on either mode button. Qt layouts give no room to hidden widgets, so showing one
// row and hiding the other makes them swap in place.
void Sorvane::update_noise_controls()
{
    const bool snr = noise_type_snr_->isChecked();
    snr_control_frame_->setVisible(snr);
    amplitude_control_frame_->setVisible(!snr);
    // On the amplitude scale, -40 dB is 10^(-40/20) = 0.01 of full scale, however loud the
    // recording is.
    noise_explanation_->setText(
        snr ? QStringLiteral("SNR mode: Noise level relative to signal strength")
            : QStringLiteral("Constant amplitude: Flat noise floor at specified dB level (0 dB = full scale)"));
}

}  // namespace sorvane
