#pragma once

#include "session/session.h"

#include <QGroupBox>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sorvane {

class Controller;
class DesignDialog;
class ShownTemplate;
class ScaleDialog;

// The "🎛️ Custom Transfer Function Design" group: the two coefficient boxes,
// the design frequency and "🔄 Apply Custom Filter". The boxes hold what the
// student types, written to the controller as typed; nothing is checked
// until the filter is applied. Texts that differ from the applied design are
// marked as edited, and the Apply button asks to be pressed.
class FilterDesignPanel final : public QGroupBox {
    Q_OBJECT
public:
    // `shown_template` is where a design from a template leaves its
    // pass/stop template for the Bode plot.
    FilterDesignPanel(Controller& controller, ShownTemplate& shown_template, QWidget* parent);

    // "📐 Design from Pass/Stop Template…" and "↔ Scale H(s)…": open their dialogs
    // (one of each, kept; not modal, so the plots stay in reach).
    void open_design_dialog();
    void open_scale_dialog();

    void apply_custom_filter();

    [[nodiscard]] QPushButton* apply_button() const { return apply_button_; }

private:
    // The typed texts into the boxes (texts that already match are left
    // alone, cursor and all), and the edited mark.
    void show_typed_design();
    void show_coefficient_texts(const std::string& numerator, const std::string& denominator);
    void show_edited_mark();
    void on_text_edited();

    Controller& controller_;
    ShownTemplate& shown_template_;
    DesignDialog* design_dialog_ = nullptr;
    ScaleDialog* scale_dialog_ = nullptr;
    QPlainTextEdit* numerator_entry_ = nullptr;
    QPlainTextEdit* denominator_entry_ = nullptr;
    QLineEdit* design_freq_ = nullptr;
    QLabel* edited_mark_ = nullptr;
    QPushButton* apply_button_ = nullptr;
    bool showing_ = false;   // while the panel writes the boxes itself
};

}  // namespace sorvane
