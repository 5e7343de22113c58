#include "app/panels/export_panel.h"

#include "app/fonts.h"
#include "app/controller.h"
#include "app/save_suggestions.h"
#include "media/wav_writer.h"
#include "figures/figure.h"
#include "figures/figure_export.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <vector>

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

ExportPanel::ExportPanel(Controller& controller, QWidget* parent)
    : QGroupBox(QStringLiteral("💾 Export Results"), parent), controller_(controller)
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

// Never changes the status line (unless to say that other work runs).
void ExportPanel::save_filtered_audio()
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not save audio: ")};
    const SessionState& s = controller_.state();
    if (!s.filtered_audio) {
        controller_.warn("No filtered audio to save.");
        return;
    }
    const QString path = controller_.dialogs().save_file_at(
        controller_.dialog_parent(), QStringLiteral("Save Filtered Audio"), QStringLiteral("wav"), {QStringLiteral("WAV files (*.wav)")},
        suggested_save_path(s.recording_path, QStringLiteral("_filtered.wav")));
    if (path.isEmpty())
        return;
    // Written in the background from the result as it is now; the
    // document cannot change meanwhile.
    const SampleBuffer samples = s.filtered_audio;
    const int rate = s.sample_rate.value();
    const std::filesystem::path file = local_path(path);
    controller_.write_in_background(
        QStringLiteral("Saving the filtered audio…"), texts,
        [samples, rate, file](Progress& progress) {
            progress.set_stage("Saving the filtered audio");
            write_wav16(file, rate, *samples, &progress);
        },
        [this] {
            controller_.dialogs().information(controller_.dialog_parent(), QStringLiteral("Success"),
                                              QStringLiteral("Filtered audio saved successfully."));
        });
}

void ExportPanel::save_plots()
{
    static const ActionTexts texts{QStringLiteral("Error saving plots"), QStringLiteral("Could not save plots: "),
                                   QString(), false, true};
    std::vector<NamedFigure> figures;
    for (const Controller::ExportedFigure& exported : controller_.exported_figures())
        figures.push_back({exported.figure(), exported.base_name});
    const QString folder = controller_.dialogs().choose_folder_in(
        controller_.dialog_parent(), QStringLiteral("Select folder to save plots"),
        working_folder(controller_.session().project_path(), controller_.state().recording_path));
    if (folder.isEmpty())
        return;
    controller_.act(texts, [&](Session&) {
        (void)save_figures(figures, local_path(folder));
        controller_.dialogs().information(controller_.dialog_parent(), QStringLiteral("Success"),
                                          QStringLiteral("All plots saved successfully."));
        controller_.set_status(QStringLiteral("All plots saved successfully!"));
        return Outcome::success({});
    });
}

}  // namespace sorvane
