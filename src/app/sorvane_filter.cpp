/*
 * Builds the custom filter controls and the preset buttons, and turns the typed coefficients into
 * a filtered copy of the loaded audio. A preset button only fills the two coefficient boxes; it
 * then goes through the same apply step as the Apply button, so the boxes are the one source of
 * the filter. Applying reads original_audio, which may already carry noise, and stores the filter
 * and its result in state_, from where the plots read them. The filter group must be built before
 * either action runs, because both use its entry widgets.
 */
#include "app/sorvane.h"

#include "app/fonts.h"
#include "core/error.h"
#include "filter/coefficient_parser.h"
#include "filter/filter_application.h"
#include "filter/presets.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace sorvane {

namespace {

// The defaults leave the label as Qt would draw it: a size of 0 keeps the inherited font, and a
// null colour sets no style sheet.
QLabel* filter_label(const QString& text, QWidget* parent, int arial_size = 0, const char* colour = nullptr)
{
    auto* label = new QLabel(text, parent);
    if (arial_size > 0)
        label->setFont(arial(arial_size));
    if (colour)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A multi-line box two text lines high in Courier 10.
QPlainTextEdit* coefficient_box(const QString& object_name, const QString& text, QWidget* parent)
{
    auto* box = new QPlainTextEdit(text, parent);
    box->setObjectName(object_name);
    QFont courier(QStringLiteral("Courier"), 10);
    courier.setStyleHint(QFont::TypeWriter);
    box->setFont(courier);
    // Without this, Tab would be typed into the coefficients instead of moving on to the next
    // control.
    box->setTabChangesFocus(true);
    const QFontMetrics metrics(courier);
    // The frame and the document margin each count twice, for top and bottom. A frame of 1 and a
    // margin of 4 give 2 + 8 = 10 pixels on top of the two text lines.
    const int frame = 2 * box->frameWidth() + static_cast<int>(2 * box->document()->documentMargin());
    box->setFixedHeight(2 * metrics.lineSpacing() + frame);
    return box;
}

// The first coefficient belongs to the highest power. For Task 1b, num=[1,0,1] and den=[1,0.1,1]
// mean (s^2 + 1) / (s^2 + 0.1s + 1): at s = j the numerator is -1 + 1 = 0, so that frequency is
// blocked. For Task 1c the value there is j / 0.1j = 10, the peak.
const QString instructions = QStringLiteral(
    "Design your own filter by entering coefficients:\n"
    "H(s) = (num[0]s^n + ... + num[n]) / (den[0]s^m + ... + den[m])\n"
    "\n"
    "Examples for assignment tasks:\n"
    "• Task 1a (All-pass): num=[1], den=[1]  \n"
    "• Task 1b (Band-stop): num=[1,0,1], den=[1,0.1,1]\n"
    "• Task 1c (Band-pass): num=[1,0], den=[1,0.1,1]\n"
    "\n"
    "💡 Tip: Add noise first to test how well your filter handles noisy signals!");

// Starts with two line breaks because it is appended directly to the error message in
// apply_custom_filter.
const QString filter_tips = QStringLiteral(
    "\n"
    "\n"
    "Tips:\n"
    "• Check coefficient format: [1, 2, 3]\n"
    "• Ensure denominator is not all zeros\n"
    "• Try simpler coefficients first\n"
    "• Example working filter: num=[1], den=[1, 1]");

}  // namespace

// The entries are kept as members because apply_custom_filter reads them and load_preset
// overwrites the coefficient boxes. The widgets belong to the group through their parents, so
// nothing here is deleted by hand.
void Sorvane::setup_filter_group(QGroupBox* group)
{
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(0);

    layout->addWidget(filter_label(instructions, group, 8));

    layout->addSpacing(10);
    layout->addWidget(filter_label(QStringLiteral("Numerator coefficients (highest to lowest power of s):"), group));
    layout->addSpacing(2);
    numerator_entry_ = coefficient_box(QStringLiteral("numerator_entry"), QStringLiteral("[1]"), group);
    layout->addWidget(numerator_entry_);

    layout->addSpacing(5);
    layout->addWidget(filter_label(QStringLiteral("Denominator coefficients (highest to lowest power of s):"), group));
    layout->addSpacing(2);
    denominator_entry_ = coefficient_box(QStringLiteral("denominator_entry"), QStringLiteral("[1, 1]"), group);
    layout->addWidget(denominator_entry_);

    // The design frequency is the pre-warp frequency of the bilinear
    // transform: analog and digital responses agree exactly there.
    layout->addSpacing(5);
    auto* row = new QWidget(group);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->addWidget(filter_label(QStringLiteral("Design frequency (Hz, for digital conversion):"), row));
    row_layout->addStretch(1);
    design_freq_ = new QLineEdit(QStringLiteral("1.0"), row);
    design_freq_->setObjectName(QStringLiteral("design_freq"));
    const QFontMetrics metrics(design_freq_->font());
    // Room for ten digits plus 12 pixels: with digits 7 pixels wide the field is 82 pixels.
    design_freq_->setFixedWidth(10 * metrics.horizontalAdvance(QLatin1Char('0')) + 12);
    row_layout->addWidget(design_freq_);
    layout->addWidget(row);

    auto* hint = filter_label(QStringLiteral("💡 Higher design frequency = better high-frequency response"), group,
                              8, "gray");
    hint->setObjectName(QStringLiteral("design_freq_hint"));
    layout->addWidget(hint);

    layout->addSpacing(10);
    auto* apply = new QPushButton(QStringLiteral("🔄 Apply Custom Filter"), group);
    apply->setObjectName(QStringLiteral("apply_filter_button"));
    // With root_ as the context object, Qt drops the connection when root_ is destroyed. The
    // lambda uses this, so the Sorvane object has to live at least that long.
    QObject::connect(apply, &QPushButton::clicked, root_, [this] { apply_custom_filter(); });
    layout->addWidget(apply);
}

void Sorvane::setup_presets_group(QGroupBox* group)
{
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(0);
    layout->addWidget(filter_label(QStringLiteral("Click to load example filters for each assignment task:"), group, 9));
    layout->addSpacing(5);
    for (const Preset& preset : presets()) {
        // The length is passed along with the pointer, so the conversion does not rely on a
        // terminating zero.
        const QString key = QString::fromUtf8(preset.key.data(), static_cast<qsizetype>(preset.key.size()));
        auto* button = new QPushButton(
            QString::fromUtf8(preset.button_text.data(), static_cast<qsizetype>(preset.button_text.size())), group);
        button->setObjectName(QStringLiteral("preset_") + key);
        // The lambda holds its own copy of the key, since it runs long after the loop variables
        // are gone.
        QObject::connect(button, &QPushButton::clicked, root_,
                         [this, key] { load_preset(key.toStdString()); });
        // One pixel on each side of a button makes a gap of two between neighbours, as the
        // layout's own spacing is 0.
        layout->addSpacing(1);
        layout->addWidget(button);
        layout->addSpacing(1);
    }
}

// The new H(s) and its result are committed together, and only when the
// whole computation succeeded: after any failure the Bode plot, the analysis
// text and the saved audio still describe one and the same filter.
void Sorvane::apply_custom_filter()
{
    if (!state_.original_audio || !state_.sample_rate) {
        dialogs_->warning(root_, QStringLiteral("Warning"), QStringLiteral("Please load an audio file first."));
        return;
    }
    try {
        update_status(QStringLiteral("Applying custom filter..."));
        const std::string num_text = numerator_entry_->toPlainText().toStdString();
        const std::string den_text = denominator_entry_->toPlainText().toStdString();
        // Braced initialisers run left to right, so when both texts are bad the numerator's error
        // is the one shown.
        AnalogFilter filter{parse_coefficients(num_text), parse_coefficients(den_text)};
        if (denominator_all_zero(filter))
            throw Error("Denominator cannot be all zeros");
        const int sample_rate = *state_.sample_rate;
        const double design_freq_hz = parse_design_frequency(design_freq_->text().toStdString(), sample_rate);
        // The result goes into a local first. An exception up to this point leaves the previous
        // filter and audio in state_ untouched.
        SampleBuffer filtered = apply_filter(filter, *state_.original_audio, sample_rate, design_freq_hz);

        state_.current_filter = std::move(filter);
        state_.filtered_audio = std::move(filtered);

        // The plots read state_, so they have to follow the two assignments above. An exception
        // from drawing the spectrum or waveform also lands in the catch below, but by then the new
        // filter and result are in place.
        update_transfer_function_analysis();
        plot_spectrum();
        plot_bode();
        plot_time_domain();
        update_scroll_region();
        update_status(QStringLiteral("Custom filter applied successfully!"));
    } catch (const std::exception& e) {
        update_status(QStringLiteral("Error applying filter"));
        dialogs_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Filter application failed: ") + QString::fromStdString(e.what()) +
                            filter_tips);
    }
}

void Sorvane::load_preset(const std::string& preset_type)
{
    try {
        const Preset* preset = find_preset(preset_type);
        // A key with no preset is turned into an exception, so it takes the same path to the
        // status line and dialog as other failures.
        if (!preset)
            throw Error("unknown preset '" + preset_type + "'");
        const auto text = [](std::string_view view) {
            return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
        };
        numerator_entry_->setPlainText(text(preset->numerator));
        denominator_entry_->setPlainText(text(preset->denominator));
        update_status(text(preset->status_text));
        // Without audio, apply_custom_filter would only open its warning, so the status explains
        // the next step instead. With audio, it reads back the boxes just filled, together with
        // whatever design frequency is in the field. It catches its own standard exceptions, so a
        // filter failure shows its dialog and not the preset one.
        if (!state_.original_audio)
            update_status(QStringLiteral("Preset loaded. Load audio file to hear the effect."));
        else
            apply_custom_filter();
        update_noise_status();
    } catch (const std::exception& e) {
        const QString message = QString::fromStdString(e.what());
        update_status(QStringLiteral("Error loading preset: ") + message);
        dialogs_->error(root_, QStringLiteral("Error"), QStringLiteral("Could not load preset: ") + message);
    }
}

}  // namespace sorvane
