/*
 * Keeps a number as plain text in the line edit and turns it into a double only for an arrow step.
 * The line edit is the sole store of the value; typing, stepping and setting all go through it,
 * and its textChanged feeds text_changed.
 */
#include "app/number_spin_box.h"

#include "base/error.h"
#include "base/number_parse.h"
#include "base/text_format.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>

namespace sorvane {

NumberSpinBox::NumberSpinBox(double minimum, double maximum, double step, double initial,
                             QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum), step_(step)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    set_value_text(QString::fromStdString(shortest_repr(initial)));
    // Connected after the initial text is set, so construction emits nothing.
    connect(lineEdit(), &QLineEdit::textChanged, this, &NumberSpinBox::text_changed);
}

QString NumberSpinBox::value_text() const
{
    return lineEdit()->text();
}

void NumberSpinBox::set_value_text(const QString& text)
{
    lineEdit()->setText(text);
}

void NumberSpinBox::stepBy(int steps)
{
    double value = minimum_;
    try {
        value = parse_float(value_text().toStdString());
        // With range 1 to 100 and step 5, "98" stepped up gives 103, clamped to 100.
        value = std::clamp(value + steps * step_, minimum_, maximum_);
    } catch (const Error&) {
        value = minimum_;
    }
    // NaN passes through std::clamp unchanged, because its comparisons are false.
    if (std::isnan(value))
        value = minimum_;
    set_value_text(QString::fromStdString(shortest_repr(value)));
}

QAbstractSpinBox::StepEnabled NumberSpinBox::stepEnabled() const
{
    // Both arrows stay on even at a bound, where the clamp in stepBy holds the value.
    return StepUpEnabled | StepDownEnabled;
}

// Eight characters of text plus the frame and the arrows.
QSize NumberSpinBox::sizeHint() const
{
    ensurePolished();
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const int text_width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8;
    const QSize text_size(text_width, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text_size, this);
}

QSize NumberSpinBox::minimumSizeHint() const
{
    return sizeHint();
}

}  // namespace sorvane
