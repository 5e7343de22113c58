#pragma once

#include "media/test_signals.h"

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace sorvane {

// "Generate Test Signal": the kind of signal and its parameters, as
// `sorvane-cli generate` takes them. Below the fields a line says what will
// be made ("Sine 440.0 Hz, amplitude 0.50, 5.00 s at 44100 Hz"), or what is
// wrong with the fields, and "Generate" is enabled only when they make a
// signal. Fields a kind does not read are disabled.
class TestSignalDialog final : public QDialog {
    Q_OBJECT
public:
    TestSignalDialog(QWidget* parent, const TestSignalRequest& initial);

    // The signal the fields describe, checked; nothing when they describe
    // none, and then problem() says why.
    [[nodiscard]] std::optional<TestSignalRequest> request() const;
    [[nodiscard]] const QString& problem() const { return problem_; }

    // The fields, for tests that fill them as a user would.
    [[nodiscard]] QComboBox* kind_box() const { return kind_box_; }
    [[nodiscard]] QLineEdit* frequency_edit() const { return frequency_edit_; }
    [[nodiscard]] QLineEdit* to_edit() const { return to_edit_; }
    [[nodiscard]] QCheckBox* log_box() const { return log_box_; }
    [[nodiscard]] QDoubleSpinBox* amplitude_box() const { return amplitude_box_; }
    [[nodiscard]] QDoubleSpinBox* duration_box() const { return duration_box_; }
    [[nodiscard]] QSpinBox* rate_box() const { return rate_box_; }
    [[nodiscard]] QLineEdit* seed_edit() const { return seed_edit_; }
    [[nodiscard]] QLabel* summary_label() const { return summary_; }
    [[nodiscard]] QPushButton* generate_button() const { return generate_button_; }

private:
    void update_fields();
    // Reads the fields; throws sorvane::Error for one that does not read.
    [[nodiscard]] TestSignalRequest read_fields() const;

    QComboBox* kind_box_ = nullptr;
    QLabel* frequency_label_ = nullptr;
    QLineEdit* frequency_edit_ = nullptr;
    QLineEdit* to_edit_ = nullptr;
    QCheckBox* log_box_ = nullptr;
    QDoubleSpinBox* amplitude_box_ = nullptr;
    QDoubleSpinBox* duration_box_ = nullptr;
    QSpinBox* rate_box_ = nullptr;
    QLineEdit* seed_edit_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* generate_button_ = nullptr;
    std::optional<TestSignalRequest> request_;
    QString problem_;
};

// Shows the dialog modally; the signal chosen, or nothing when cancelled.
[[nodiscard]] std::optional<TestSignalRequest> ask_test_signal(QWidget* parent, const TestSignalRequest& initial);

}  // namespace sorvane
