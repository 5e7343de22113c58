/*
 * Fills a group box with one button per entry of presets() and passes a click, with that preset's
 * key, to the controller, which does the loading; the panel keeps no record of which preset was
 * chosen.
 */
#include "app/panels/presets_panel.h"

#include "app/fonts.h"
#include "app/controller.h"
#include "dsp/presets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string_view>

namespace sorvane {

namespace {

QString text(std::string_view view)
{
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

}  // namespace

PresetsPanel::PresetsPanel(Controller& controller, QWidget* parent)
    : QGroupBox(QStringLiteral("🚀 Quick Assignment Presets"), parent), controller_(controller)
{
    setObjectName(QStringLiteral("presets_group"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    auto* label = new QLabel(QStringLiteral("Click to load example filters for each assignment task:"), this);
    label->setFont(arial(9));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    layout->addSpacing(5);
    for (const Preset& preset : presets()) {
        auto* button = new QPushButton(text(preset.button_text), this);
        button->setObjectName(QStringLiteral("preset_") + text(preset.key));
        // The lambda captures its own copy of the key, so it needs nothing of the loop variable
        // once the constructor has returned.
        const std::string key(preset.key);
        connect(button, &QPushButton::clicked, this, [this, key] { load_preset(key); });
        layout->addSpacing(1);
        layout->addWidget(button);
        layout->addSpacing(1);
    }
}

void PresetsPanel::load_preset(const std::string& preset_type)
{
    controller_.load_preset(preset_type);
}

}  // namespace sorvane
