#pragma once

#include <QGroupBox>

#include <string>

namespace sorvane {

class Controller;

// The "🚀 Quick Assignment Presets" group: one button per filter of the
// assignment. A preset's texts replace the coefficient boxes' and, with a
// recording loaded, are applied at once.
class PresetsPanel final : public QGroupBox {
    Q_OBJECT
public:
    PresetsPanel(Controller& controller, QWidget* parent);

    void load_preset(const std::string& preset_type);

private:
    Controller& controller_;
};

}  // namespace sorvane
