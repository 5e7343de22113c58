#include "app/sorvane.h"

#include <QWidget>

// Placeholder until the analysis tab lands.
namespace sorvane {
void Sorvane::setup_analysis_tab_content() {}
QWidget* Sorvane::make_lock_page() { return new QWidget; }
void Sorvane::check_password() {}
void Sorvane::unlock_analysis_tab() {}
void Sorvane::update_transfer_function_analysis() {}
}  // namespace sorvane
