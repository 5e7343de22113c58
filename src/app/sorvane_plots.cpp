#include "app/sorvane.h"

#include <QWidget>

// Placeholder until the figures land.
namespace sorvane {
QWidget* Sorvane::make_spectrum_tab() { return new QWidget; }
QWidget* Sorvane::make_bode_tab() { return new QWidget; }
QWidget* Sorvane::make_time_tab() { return new QWidget; }
void Sorvane::plot_spectrum() {}
void Sorvane::plot_bode() {}
void Sorvane::plot_time_domain() {}
}  // namespace sorvane
