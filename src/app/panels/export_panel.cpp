#include "app/panels/export_panel.h"

#include "app/fonts.h"
#include "app/main_window.h"
#include "app/panels/bode_tab.h"
#include "app/panels/spectrum_tab.h"
#include "app/panels/time_domain_tab.h"
#include "app/save_suggestions.h"
#include "media/wav_writer.h"
#include "figures/figure.h"
#include "figures/figure_export.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace sorvane {

namespace {

std::filesystem::path local_path(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QPushButton* add_button(QVBoxLayout* layout, QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    layout->addSpacing(2);
    layout->addWidget(button);
    layout->addSpacing(2);
    return button;
}

}  // namespace

ExportPanel::ExportPanel(MainWindow& window, QWidget* parent)
    : QGroupBox(QStringLiteral("💾 Export Results"), parent), window_(window)
{
    setObjectName(QStringLiteral("export_group"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto* label = new QLabel(QStringLiteral("Save your results for presentations:"), this);
    label->setFont(arial(9));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    layout->addSpacing(5);

    save_audio_button_ = add_button(layout, this, QStringLiteral("💾 Save Filtered Audio"), "save_filtered_audio_button");
    save_plots_button_ = add_button(layout, this, QStringLiteral("📊 Save All Plots"), "save_plots_button");
    connect(save_audio_button_, &QPushButton::clicked, this, &ExportPanel::save_filtered_audio);
    connect(save_plots_button_, &QPushButton::clicked, this, &ExportPanel::save_plots);
}

// Never changes the status line.
void ExportPanel::save_filtered_audio()
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not save audio: ")};
    const SessionState& s = window_.session().state();
    if (!s.filtered_audio) {
        window_.perform(texts, [] { return Outcome::warn("No filtered audio to save."); });
        return;
    }
    const QString path = window_.dialogs().save_file_at(
        &window_, QStringLiteral("Save Filtered Audio"), QStringLiteral("wav"), {QStringLiteral("WAV files (*.wav)")},
        suggested_save_path(s.recording_path, QStringLiteral("_filtered.wav")));
    if (path.isEmpty())
        return;
    window_.perform(texts, [&] {
        write_wav16(local_path(path), s.sample_rate.value(), *s.filtered_audio);
        window_.dialogs().information(&window_, QStringLiteral("Success"),
                                      QStringLiteral("Filtered audio saved successfully."));
        return Outcome::success({});
    });
}

void ExportPanel::save_plots()
{
    static const ActionTexts texts{QStringLiteral("Error saving plots"), QStringLiteral("Could not save plots: "),
                                   QString(), false, true};
    const NamedFigure figures[] = {
        {window_.spectrum_tab().figure(), "frequency_spectrum"},
        {window_.bode_tab().figure(), "bode_plot"},
        {window_.time_domain_tab().figure(), "time_domain"},
    };
    const QString folder = window_.dialogs().choose_folder(&window_, QStringLiteral("Select folder to save plots"));
    if (folder.isEmpty())
        return;
    window_.perform(texts, [&] {
        (void)save_figures(figures, local_path(folder));
        window_.dialogs().information(&window_, QStringLiteral("Success"),
                                      QStringLiteral("All plots saved successfully."));
        window_.update_status(QStringLiteral("All plots saved successfully!"));
        return Outcome::success({});
    });
}

}  // namespace sorvane
