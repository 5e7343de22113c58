#include "app/panels/presets_panel.h"

#include "app/fonts.h"
#include "app/main_window.h"
#include "app/panels/filter_design_panel.h"
#include "dsp/presets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string_view>

namespace sorvane {

namespace {

QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

}  // namespace

PresetsPanel::PresetsPanel(MainWindow& window, QWidget* parent)
    : QGroupBox(QStringLiteral("🚀 Quick Assignment Presets"), parent), window_(window)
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
        const std::string key(preset.key);
        connect(button, &QPushButton::clicked, this, [this, key] { load_preset(key); });
        layout->addSpacing(1);
        layout->addWidget(button);
        layout->addSpacing(1);
    }
}

// A preset's failed application is the filter's failure, reported as such;
// only an unknown key is the preset's own.
void PresetsPanel::load_preset(const std::string& preset_type)
{
    static const ActionTexts unknown_texts{QStringLiteral("Error loading preset: "),
                                           QStringLiteral("Could not load preset: "), QString(), true};
    const Preset* preset = find_preset(preset_type);
    const bool had_recording = window_.session().has_recording();
    const bool loaded = window_.perform(preset ? FilterDesignPanel::apply_texts() : unknown_texts, [&] {
        if (preset) {
            window_.update_status(text(preset->status_text));
            if (had_recording)
                window_.update_status(QStringLiteral("Applying custom filter..."));
        }
        return window_.session().load_preset(preset_type, window_.filter_design_panel().design());
    });
    if (!loaded)
        return;
    if (!had_recording) {
        window_.update_status(QStringLiteral("Preset loaded. Load audio file to hear the effect."));
        return;
    }
    window_.update_scroll_region();
    window_.update_status(FilterDesignPanel::applied_status(window_.session().state()));
}

}  // namespace sorvane
