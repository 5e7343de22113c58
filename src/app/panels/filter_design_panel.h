#pragma once

#include "session/session.h"

#include <QGroupBox>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sorvane {

class MainWindow;
struct ActionTexts;

// The "🎛️ Custom Transfer Function Design" group: the two coefficient boxes,
// the design frequency and "🔄 Apply Custom Filter". The boxes hold what the
// student types; nothing is checked until the filter is applied.
class FilterDesignPanel final : public QGroupBox {
    Q_OBJECT
public:
    FilterDesignPanel(MainWindow& window, QWidget* parent);

    void apply_custom_filter();

    // The texts of the boxes and the design-frequency entry, as typed.
    [[nodiscard]] FilterDesign design() const;

    [[nodiscard]] QPushButton* apply_button() const { return apply_button_; }

    // Writes the two coefficient boxes (an H being edited on the planes);
    // the design frequency stays. Nothing is applied.
    void show_coefficient_texts(const std::string& numerator, const std::string& denominator);

    // The status, "Error" dialog and tips of a failed filter application,
    // shared with the presets that apply one.
    [[nodiscard]] static const ActionTexts& apply_texts();
    // The status after a successful application: "Custom filter applied
    // successfully!", and for an unstable H(s) the note that its output
    // grows without bound.
    [[nodiscard]] static QString applied_status(const SessionState& state);

public slots:
    // A design the session installed (a preset's texts) replaces the boxes'
    // texts; texts that already match are left alone, cursor and all.
    void show_changes(const sorvane::Changes& changes);

private:
    MainWindow& window_;
    QPlainTextEdit* numerator_entry_ = nullptr;
    QPlainTextEdit* denominator_entry_ = nullptr;
    QLineEdit* design_freq_ = nullptr;
    QPushButton* apply_button_ = nullptr;
};

}  // namespace sorvane
