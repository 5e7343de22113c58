/*
 * Writes the filtered signal to a WAV file and the three figures to a folder. Both operations ask
 * for a destination first, return silently when none is given, and turn any standard exception
 * from the writing into an error dialog. Neither changes the state record.
 */
#include "app/sorvane.h"

#include "app/fonts.h"
#include "audio/wav_writer.h"
#include "plots/figure.h"
#include "plots/figure_export.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace sorvane {

namespace {

// Uses Qt's own file name encoding, so names with non-ASCII characters reach the file system in
// the form Qt would use.
std::filesystem::path local_path(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Relies on the caller setting the layout's spacing to 0: two buttons in a row are then 2 + 2 = 4
// pixels apart. setup_desktop_bindings finds the buttons by `name`, so a renamed one must be
// changed there too.
QPushButton* add_button(QVBoxLayout* layout, QWidget* parent, const QString& text,
                        const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    layout->addSpacing(2);
    layout->addWidget(button);
    layout->addSpacing(2);
    return button;
}

}  // namespace

void Sorvane::setup_export_group(QGroupBox* group)
{
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(0);

    auto* label = new QLabel(QStringLiteral("Save your results for presentations:"), group);
    label->setFont(arial(9));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    layout->addSpacing(5);

    QPushButton* audio = add_button(layout, group, QStringLiteral("💾 Save Filtered Audio"),
                                    "save_filtered_audio_button");
    QPushButton* plots = add_button(layout, group, QStringLiteral("📊 Save All Plots"),
                                    "save_plots_button");
    QObject::connect(audio, &QPushButton::clicked, root_, [this] { save_filtered_audio(); });
    QObject::connect(plots, &QPushButton::clicked, root_, [this] { save_plots(); });
}

void Sorvane::save_filtered_audio()
{
    // Checked before the dialog opens, so nobody picks a file name for a result that does not
    // exist.
    if (!state_.filtered_audio) {
        dialogs_->warning(root_, QStringLiteral("Warning"), QStringLiteral("No filtered audio to save."));
        return;
    }
    const QString path = dialogs_->save_file(root_, QStringLiteral("Save Filtered Audio"),
                                             QStringLiteral("wav"),
                                             {QStringLiteral("WAV files (*.wav)")});
    if (path.isEmpty())
        return;
    // sample_rate.value() throws when no rate is set; inside the try block that becomes an error
    // dialog like any failed write.
    try {
        write_wav16(local_path(path), state_.sample_rate.value(), *state_.filtered_audio);
        dialogs_->information(root_, QStringLiteral("Success"),
                              QStringLiteral("Filtered audio saved successfully."));
    } catch (const std::exception& e) {
        dialogs_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Could not save audio: ") + QString::fromUtf8(e.what()));
    }
}

// There is no check for a loaded recording: the figures are exported as they stand.
void Sorvane::save_plots()
{
    const NamedFigure figures[] = {
        {spectrum_fig_, "frequency_spectrum"},
        {bode_fig_, "bode_plot"},
        {time_fig_, "time_domain"},
    };
    const QString folder = dialogs_->choose_folder(root_, QStringLiteral("Select folder to save plots"));
    if (folder.isEmpty())
        return;
    // Success is reported only if save_figures returns without throwing; its return value is not
    // used. Unlike the audio export, both outcomes also go to the status bar, so the result can
    // still be read after the dialog is closed.
    try {
        (void)save_figures(figures, local_path(folder));
        dialogs_->information(root_, QStringLiteral("Success"),
                              QStringLiteral("All plots saved successfully."));
        update_status(QStringLiteral("All plots saved successfully!"));
    } catch (const std::exception& e) {
        dialogs_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Could not save plots: ") + QString::fromUtf8(e.what()));
        update_status(QStringLiteral("Error saving plots"));
    }
}

}  // namespace sorvane
