/*
 * Runs a small modal form with two number fields and turns the typed texts back into a complex
 * value. The fields are checked and parsed in the C locale, so a decimal point works whatever the
 * system's language.
 */
#include "app/pole_zero/root_value_dialog.h"

#include "dsp/pole_zero.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>

#include <cmath>

namespace sorvane {

std::optional<Complex> ask_root_value(QWidget* parent, const QString& title_text, Complex current)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title_text);
    auto* form_layout = new QFormLayout(&dialog);
    auto* re = new QLineEdit(QString::fromStdString(shortest_number(current.real())), &dialog);
    // Shows the magnitude, so either member of a pair opens alike: -3 - 4i and -3 + 4i both show
    // -3 and 4. A sign typed by the user is returned as typed.
    auto* im = new QLineEdit(QString::fromStdString(shortest_number(std::abs(current.imag()))),
                             &dialog);
    for (QLineEdit* edit : {re, im}) {
        auto* validator = new QDoubleValidator(edit);
        validator->setNotation(QDoubleValidator::ScientificNotation);
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
    }
    form_layout->addRow("Real part σ (rad/s):", re);
    form_layout->addRow("Imaginary part ω (rad/s, 0 for a real root):", im);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form_layout->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    bool ok_re = false;
    bool ok_im = false;
    const double r = QLocale::c().toDouble(re->text(), &ok_re);
    const double i = QLocale::c().toDouble(im->text(), &ok_im);
    // The validator lets unfinished text such as "1e" stand while typing, and clicking OK does not
    // check it, so the parse result decides here.
    if (!ok_re || !ok_im || !std::isfinite(r) || !std::isfinite(i))
        return std::nullopt;
    return Complex{r, i};
}

}  // namespace sorvane
