#pragma once

#include "dsp/design_form.h"
#include "dsp/frequency_scaling.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace sorvane {

// "Design from pass/stop template": family, Bessel normalisation, band, edges in
// Hz, ripple and attenuation, the order (the minimum or a given one) and what
// must meet the template (the applied digital filter at the recording's
// rate, or H(s) itself). Every keystroke shows the order and the worst
// margins, or why there is no design (preview_design). "Design and Apply"
// hands the design to `apply`, which says whether it was applied; the dialog
// stays open for the next try.
class DesignDialog final : public QDialog {
    Q_OBJECT
public:
    using Apply = std::function<bool(const DesignRequest&, const DesignResult&)>;

    DesignDialog(int sample_rate_hz, Apply apply, QWidget* parent);

    // The rate of the recording now loaded (0: none); the preview follows.
    void set_sample_rate(int sample_rate_hz);

    [[nodiscard]] DesignForm form() const;
    [[nodiscard]] const DesignPreview& preview() const { return preview_; }

private:
    void update_preview();
    void design_and_apply();

    Apply apply_;
    int sample_rate_hz_ = 0;
    DesignPreview preview_;
    QComboBox* family_ = nullptr;
    QComboBox* norm_ = nullptr;
    QComboBox* band_ = nullptr;
    QLineEdit* pass_ = nullptr;
    QLineEdit* stop_ = nullptr;
    QLineEdit* ripple_ = nullptr;
    QLineEdit* attenuation_ = nullptr;
    QRadioButton* minimum_ = nullptr;
    QRadioButton* given_ = nullptr;
    QSpinBox* order_ = nullptr;
    QRadioButton* applied_target_ = nullptr;
    QRadioButton* analog_target_ = nullptr;
    QLabel* result_ = nullptr;
    QPushButton* design_button_ = nullptr;
};

// "Scale H(s)": moves the present H by s -> s/w0, or by the low-pass to
// band-pass or band-stop substitution with a centre and a bandwidth, saying
// the substitution in words as the numbers are typed. "Scale and Apply"
// hands the scaled H to `apply`.
class ScaleDialog final : public QDialog {
    Q_OBJECT
public:
    using Apply = std::function<bool(const AnalogFilter&)>;

    ScaleDialog(AnalogFilter present, Apply apply, QWidget* parent);

    void set_filter(AnalogFilter present);

private:
    void update_text();
    [[nodiscard]] std::optional<FrequencyScaling> scaling(std::string& error) const;

    AnalogFilter present_;
    Apply apply_;
    QComboBox* kind_ = nullptr;
    QLineEdit* centre_ = nullptr;
    QLineEdit* bandwidth_ = nullptr;
    QLabel* words_ = nullptr;
    QPushButton* scale_button_ = nullptr;
};

}  // namespace sorvane
