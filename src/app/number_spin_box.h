#pragma once

#include <QAbstractSpinBox>

namespace sorvane {

// A spin box whose text is free: whatever the user types stays as typed, in
// range or not, number or not, and is read (and checked) by the operation
// that uses it. The range bounds only the arrows: a step from the current
// number lands within [minimum, maximum]; from a text that is not a number
// it starts at the minimum.
class NumberSpinBox final : public QAbstractSpinBox {
    Q_OBJECT
public:
    NumberSpinBox(double minimum, double maximum, double step, double initial,
                  QWidget* parent = nullptr);

    // The text as it stands, e.g. "20.0", "60", "abc".
    [[nodiscard]] QString value_text() const;
    void set_value_text(const QString& text);

    void stepBy(int steps) override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    // The text changed: typed, stepped or set.
    void text_changed(const QString& text);

protected:
    [[nodiscard]] StepEnabled stepEnabled() const override;

private:
    double minimum_;
    double maximum_;
    double step_;
};

}  // namespace sorvane
