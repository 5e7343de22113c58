#include "app/sorvane.h"

#include <QGroupBox>
#include <QVBoxLayout>

// Placeholder until the export group lands.
namespace sorvane {
void Sorvane::setup_export_group(QGroupBox* group) { new QVBoxLayout(group); }
void Sorvane::save_filtered_audio() {}
void Sorvane::save_plots() {}
}  // namespace sorvane
