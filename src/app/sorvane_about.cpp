#include "app/sorvane.h"

// Placeholder until the About dialog lands.
namespace sorvane {
void Sorvane::show_about_dialog() {}
}  // namespace sorvane
