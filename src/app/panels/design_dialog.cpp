/*
 * Provides two dialogs that make a filter and hand it to a callback: one designs it from a
 * pass/stop template, the other scales the present H(s) in frequency. Both compute the result anew
 * on every edit, show it or the reason it is impossible, and enable their button only while there
 * is a result. The design dialog keeps that result and applies it as shown, whereas the scaling
 * dialog reads its fields again at the click. Neither closes after applying, so several attempts
 * can follow each other.
 */
#include "app/panels/design_dialog.h"

#include "base/number_parse.h"
#include "dsp/pole_zero.h"

#include <cmath>

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace sorvane {
namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// `text` is the starting value of the field; `hint` is seen only while the field is empty.
QLineEdit* line_edit(const QString& name, const QString& text, const QString& hint, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    return edit;
}

}  // namespace

DesignDialog::DesignDialog(int sample_rate_hz, Apply apply, QWidget* parent)
    : QDialog(parent), apply_(std::move(apply)), sample_rate_hz_(sample_rate_hz)
{
    setWindowTitle(QStringLiteral("Design from pass/stop template"));
    setObjectName(QStringLiteral("design_dialog"));
    auto* form = new QFormLayout;

    family_ = new QComboBox(this);
    family_->setObjectName(QStringLiteral("design_family"));
    // The order of the items must be that of FilterFamily, because form() casts the index to it.
    // Bessel stands at index 4 here, so FilterFamily::bessel has to be 4, or update_preview()
    // would enable the normalisation for another family.
    family_->addItems({QStringLiteral("Butterworth"), QStringLiteral("Chebyshev I"), QStringLiteral("Chebyshev II"),
                       QStringLiteral("Elliptic"), QStringLiteral("Bessel")});
    form->addRow(QStringLiteral("Family:"), family_);

    norm_ = new QComboBox(this);
    norm_->setObjectName(QStringLiteral("design_bessel_norm"));
    // Same rule as for the families: the index is cast to BesselNorm.
    norm_->addItems({QStringLiteral("phase (Butterworth asymptotes)"), QStringLiteral("delay (1/ω at the pass edge)"),
                     QStringLiteral("magnitude (-3 dB at the pass edge)")});
    form->addRow(QStringLiteral("Bessel normalisation:"), norm_);

    band_ = new QComboBox(this);
    band_->setObjectName(QStringLiteral("design_band"));
    // The index is cast to FilterBand, so a new band needs the same place in both lists.
    band_->addItems({QStringLiteral("Low-pass"), QStringLiteral("High-pass"), QStringLiteral("Band-pass"),
                     QStringLiteral("Band-stop")});
    form->addRow(QStringLiteral("Band:"), band_);

    // Plain text fields, since a band takes two numbers in one field. form() passes the text on
    // unread, and preview_design() answers with an error for what it cannot use.
    pass_ = line_edit(QStringLiteral("design_pass"), QStringLiteral("1000"), QStringLiteral("Hz, two for a band: 300, 3400"), this);
    stop_ = line_edit(QStringLiteral("design_stop"), QStringLiteral("2000"), QStringLiteral("Hz, two for a band: 200, 5000"), this);
    ripple_ = line_edit(QStringLiteral("design_ripple"), QStringLiteral("1"), QStringLiteral("dB"), this);
    attenuation_ = line_edit(QStringLiteral("design_attenuation"), QStringLiteral("40"), QStringLiteral("dB"), this);
    form->addRow(QStringLiteral("Pass edge(s), Hz:"), pass_);
    form->addRow(QStringLiteral("Stop edge(s), Hz:"), stop_);
    form->addRow(QStringLiteral("Pass-band ripple, dB:"), ripple_);
    form->addRow(QStringLiteral("Stop-band attenuation, dB:"), attenuation_);

    auto* order_row = new QHBoxLayout;
    minimum_ = new QRadioButton(QStringLiteral("Minimum"), this);
    minimum_->setObjectName(QStringLiteral("design_minimum_order"));
    given_ = new QRadioButton(QStringLiteral("Given:"), this);
    given_->setObjectName(QStringLiteral("design_given_order"));
    order_ = new QSpinBox(this);
    order_->setObjectName(QStringLiteral("design_order"));
    order_->setRange(1, max_design_degree);
    order_->setValue(4);
    minimum_->setChecked(true);
    // Radio buttons with the same parent exclude each other unless they are in groups. All four
    // here are children of the dialog, so without the two groups a choice of order would clear the
    // choice of target.
    auto* order_group = new QButtonGroup(this);
    order_group->addButton(minimum_);
    order_group->addButton(given_);
    order_row->addWidget(minimum_);
    order_row->addWidget(given_);
    order_row->addWidget(order_);
    order_row->addStretch();
    form->addRow(QStringLiteral("Order:"), order_row);

    auto* target_column = new QVBoxLayout;
    applied_target_ = new QRadioButton(QStringLiteral("the applied digital filter (what is heard; edges pre-warped)"), this);
    applied_target_->setObjectName(QStringLiteral("design_target_applied"));
    analog_target_ = new QRadioButton(QStringLiteral("H(s) itself"), this);
    analog_target_->setObjectName(QStringLiteral("design_target_analog"));
    applied_target_->setChecked(true);
    auto* target_group = new QButtonGroup(this);
    target_group->addButton(applied_target_);
    target_group->addButton(analog_target_);
    target_column->addWidget(applied_target_);
    target_column->addWidget(analog_target_);
    form->addRow(QStringLiteral("Must meet it:"), target_column);

    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("design_result"));
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for seven lines of text, so that the dialog does not jump as results of different
    // length replace each other.
    result_->setMinimumHeight(7 * fontMetrics().height());
    result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* buttons = new QDialogButtonBox(this);
    design_button_ = buttons->addButton(QStringLiteral("Design and Apply"), QDialogButtonBox::AcceptRole);
    design_button_->setObjectName(QStringLiteral("design_apply"));
    buttons->addButton(QDialogButtonBox::Close);
    // Close has the reject role, so it arrives here. The accepted signal is not connected, which
    // is why "Design and Apply" leaves the dialog open.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(design_button_, &QPushButton::clicked, this, [this] { design_and_apply(); });

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(result_);
    column->addWidget(buttons);

    // Connected only after all widgets exist and have their starting values: update_preview()
    // reads every one of them, so a signal sent during the construction above would find null
    // pointers or half a form.
    for (QComboBox* box : {family_, norm_, band_})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { update_preview(); });
    for (QLineEdit* edit : {pass_, stop_, ripple_, attenuation_})
        connect(edit, &QLineEdit::textChanged, this, [this] { update_preview(); });
    // Choosing one button of a pair also toggles the other, so a single click can run
    // update_preview() twice, with the same outcome.
    for (QRadioButton* button : {minimum_, given_, applied_target_, analog_target_})
        connect(button, &QRadioButton::toggled, this, [this] { update_preview(); });
    connect(order_, &QSpinBox::valueChanged, this, [this] { update_preview(); });
    // Fills the result and sets the enabled states for the starting values, for which no signal
    // was sent.
    update_preview();
}

// For a recording that changes while the dialog is open: the pre-warped edges depend on the rate,
// so the design is computed again.
void DesignDialog::set_sample_rate(int sample_rate_hz)
{
    sample_rate_hz_ = sample_rate_hz;
    update_preview();
}

DesignForm DesignDialog::form() const
{
    DesignForm f;
    f.family = static_cast<FilterFamily>(family_->currentIndex());
    f.bessel_norm = static_cast<BesselNorm>(norm_->currentIndex());
    f.band = static_cast<FilterBand>(band_->currentIndex());
    f.pass_text = pass_->text().toStdString();
    f.stop_text = stop_->text().toStdString();
    f.ripple_text = ripple_->text().toStdString();
    f.attenuation_text = attenuation_->text().toStdString();
    f.minimum_order = minimum_->isChecked();
    // Passed on even when the minimum order is chosen; minimum_order tells which of the two
    // counts.
    f.order = order_->value();
    f.target = applied_target_->isChecked() ? DesignTarget::applied_digital : DesignTarget::analog;
    f.sample_rate_hz = sample_rate_hz_;
    return f;
}

void DesignDialog::update_preview()
{
    const bool bessel = family_->currentIndex() == static_cast<int>(FilterFamily::bessel);
    // The normalisation can be chosen only for a Bessel filter of given order. A disabled box
    // still keeps its index, and form() still reads it.
    norm_->setEnabled(bessel && given_->isChecked());
    order_->setEnabled(given_->isChecked());
    // A rate of zero or less stands for no recording: 44100 gives "the filter applied at 44100
    // Hz", 0 gives the request to load one.
    applied_target_->setText(sample_rate_hz_ > 0
                                 ? QStringLiteral("the filter applied at %1 Hz (what is heard; edges pre-warped)")
                                       .arg(sample_rate_hz_)
                                 : QStringLiteral("the applied digital filter (load a recording first)"));
    // Kept as a member, because design_and_apply() hands over this very result instead of
    // computing another.
    preview_ = preview_design(form());
    if (preview_.result) {
        // Clears the red of an earlier error, which would otherwise stay on the label.
        result_->setStyleSheet(QString());
        result_->setText(qs(preview_.summary));
    } else {
        result_->setStyleSheet(QStringLiteral("color: #b00000;"));
        result_->setText(qs(preview_.error));
    }
    design_button_->setEnabled(preview_.result.has_value());
}

// Does nothing without a result or a callback. The request is dereferenced on the strength of the
// result alone, so a preview with a result must carry its request too.
void DesignDialog::design_and_apply()
{
    if (preview_.result && apply_)
        apply_(*preview_.request, *preview_.result);
}

// Scaling starts from present_, which a click does not change. Pressing the button twice with the
// same fields therefore gives the same filter, not one scaled twice, until set_filter() brings a
// new one.
ScaleDialog::ScaleDialog(AnalogFilter present, Apply apply, QWidget* parent)
    : QDialog(parent), present_(std::move(present)), apply_(std::move(apply))
{
    setWindowTitle(QStringLiteral("Scale H(s)"));
    setObjectName(QStringLiteral("scale_dialog"));
    auto* form = new QFormLayout;
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("scale_kind"));
    // The index is cast to ScalingKind, so the order must match it. The first item has to be
    // ScalingKind::frequency, the kind that needs no bandwidth.
    kind_->addItems({QStringLiteral("s → s/ω0 (low-pass or high-pass: move 1 rad/s to ω0)"),
                     QStringLiteral("Low-pass → band-pass around ω0"), QStringLiteral("Low-pass → band-stop around ω0")});
    centre_ = line_edit(QStringLiteral("scale_centre"), QStringLiteral("50"), QStringLiteral("Hz"), this);
    bandwidth_ = line_edit(QStringLiteral("scale_bandwidth"), QStringLiteral("10"), QStringLiteral("Hz"), this);
    form->addRow(QStringLiteral("Substitution:"), kind_);
    form->addRow(QStringLiteral("Frequency (centre), Hz:"), centre_);
    form->addRow(QStringLiteral("Bandwidth, Hz:"), bandwidth_);
    words_ = new QLabel(this);
    words_->setObjectName(QStringLiteral("scale_words"));
    words_->setWordWrap(true);
    words_->setMinimumWidth(420);
    words_->setMinimumHeight(4 * fontMetrics().height());
    auto* buttons = new QDialogButtonBox(this);
    scale_button_ = buttons->addButton(QStringLiteral("Scale and Apply"), QDialogButtonBox::AcceptRole);
    scale_button_->setObjectName(QStringLiteral("scale_apply"));
    buttons->addButton(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The fields are read and the filter is scaled again at the click; nothing is kept from
    // update_text().
    connect(scale_button_, &QPushButton::clicked, this, [this] {
        std::string error;
        if (const auto s = scaling(error)) {
            try {
                if (apply_)
                    apply_(scale_filter(present_, *s));
            } catch (const std::exception& e) {
                // Also receives what the callback throws, so that no exception leaves the slot and
                // passes through Qt's event loop.
                words_->setText(qs(e.what()));
            }
        }
    });
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(words_);
    column->addWidget(buttons);
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { update_text(); });
    for (QLineEdit* edit : {centre_, bandwidth_})
        connect(edit, &QLineEdit::textChanged, this, [this] { update_text(); });
    update_text();
}

// Refreshes the text as well, since the same fields may give other coefficients, or a refusal, for
// the new filter.
void ScaleDialog::set_filter(AnalogFilter present)
{
    present_ = std::move(present);
    update_text();
}

// Gives the scaling the fields describe, or nothing, with the reason in `error`. On success
// `error` is left untouched.
std::optional<FrequencyScaling> ScaleDialog::scaling(std::string& error) const
{
    FrequencyScaling s;
    s.kind = static_cast<ScalingKind>(kind_->currentIndex());
    const auto centre = read_number(centre_->text().trimmed().toStdString());
    const auto bandwidth = read_number(bandwidth_->text().trimmed().toStdString());
    // Written as !(x > 0) and not x <= 0, because a comparison with NaN is false and NaN would
    // slip through the second form. Infinity passes the comparison, so it needs the test of its
    // own.
    if (!centre || !(*centre > 0.0) || !std::isfinite(*centre)) {
        error = "The frequency must be a positive number of Hz.";
        return std::nullopt;
    }
    s.centre_hz = *centre;
    // The bandwidth is judged only for the two band kinds. With s/ω0 an empty or wrong bandwidth
    // does not matter, which fits the disabled field.
    if (s.kind != ScalingKind::frequency) {
        if (!bandwidth || !(*bandwidth > 0.0) || !std::isfinite(*bandwidth)) {
            error = "The bandwidth must be a positive number of Hz.";
            return std::nullopt;
        }
        s.bandwidth_hz = *bandwidth;
    }
    return s;
}

// Tries the scaling on every edit and uses the result for its text alone. The button is enabled
// only if both steps succeed: reading the fields and scaling the filter. With the starting values,
// the first kind uses 50 Hz and ignores the 10 Hz.
void ScaleDialog::update_text()
{
    bandwidth_->setEnabled(kind_->currentIndex() != static_cast<int>(ScalingKind::frequency));
    std::string error;
    const auto s = scaling(error);
    if (!s) {
        words_->setStyleSheet(QStringLiteral("color: #b00000;"));
        words_->setText(qs(error));
        scale_button_->setEnabled(false);
        return;
    }
    // Valid numbers may still be refused for this particular H(s). The reason is then shown in red
    // like a wrong field, and the button is disabled.
    try {
        const AnalogFilter scaled = scale_filter(present_, *s);
        words_->setStyleSheet(QString());
        words_->setText(qs(describe_scaling(*s) + "\nH(s) becomes " + coefficients_text(scaled.num) + " / "
                           + coefficients_text(scaled.den) + "."));
        scale_button_->setEnabled(true);
    } catch (const std::exception& e) {
        words_->setStyleSheet(QStringLiteral("color: #b00000;"));
        words_->setText(qs(e.what()));
        scale_button_->setEnabled(false);
    }
}

}  // namespace sorvane
