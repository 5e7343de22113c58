/*
 * Takes a recording from a chosen path into the application state, then refreshes the label and
 * plots that depend on it. The button goes through load_audio_file, which only asks for a path;
 * load_audio_path does the work and also serves dropped files. Reading comes before any state
 * change, and plotting comes after all of them.
 */
#include "app/sorvane.h"

#include "audio/audio_loader.h"
#include "core/text_format.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace sorvane {

void Sorvane::setup_audio_file_group(QGroupBox* group)
{
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(5);
    auto* load = new QPushButton(QStringLiteral("Load Audio File"), group);
    load->setObjectName(QStringLiteral("load_button"));
    QObject::connect(load, &QPushButton::clicked, root_, [this] { load_audio_file(); });
    layout->addWidget(load);

    file_label_ = new QLabel(QStringLiteral("No file loaded"), group);
    file_label_->setObjectName(QStringLiteral("file_label"));
    // The control column has a fixed width, so long file names need to wrap.
    file_label_->setWordWrap(true);
    layout->addWidget(file_label_);
}

void Sorvane::load_audio_file()
{
    const QString path = dialogs_->open_file(
        root_, QStringLiteral("Select Audio File"),
        {QStringLiteral("WAV files (*.wav)"),
         QStringLiteral("Audio files (*.wav *.flac *.ogg *.oga *.opus *.aif *.aiff *.aifc "
                        "*.au *.snd *.caf *.w64 *.rf64)"),
         QStringLiteral("All files (*)")});
    // An empty path means nothing was chosen; state and status text stay untouched.
    if (path.isEmpty())
        return;
    load_audio_path(path);
}

void Sorvane::load_audio_path(const QString& path)
{
    update_status(QStringLiteral("Loading audio file..."));

    // Read, mix and normalise into new buffers first: a failure leaves every
    // field, label and plot as it was.
    LoadedAudio loaded;
    try {
        loaded = load_audio(std::filesystem::path(path.toStdString()));
    } catch (const std::exception& e) {
        update_status(QStringLiteral("Error loading audio file"));
        dialogs_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Could not load audio file: ") + QString::fromStdString(e.what()));
        return;
    }

    const QString filename = QFileInfo(path).fileName();
    state_.sample_rate = loaded.sample_rate;
    // Both fields share one immutable buffer until noise gives the working signal its own.
    state_.original_audio = loaded.samples;
    state_.clean_audio = loaded.samples;
    state_.has_noise = false;
    update_noise_status();
    // The old result belongs to the previous recording. Until a filter is applied again,
    // save_filtered_audio answers with its warning.
    state_.filtered_audio.reset();

    // Dividing as doubles keeps the fraction: 66150 samples at 44100 Hz give 1.5 s, where integer
    // division would give 1.
    const double duration_s =
        static_cast<double>(loaded.samples->size()) / static_cast<double>(loaded.sample_rate);
    file_label_->setText(QStringLiteral("File: %1\nSample Rate: %2 Hz\nDuration: %3s")
                             .arg(filename)
                             .arg(loaded.sample_rate)
                             .arg(QString::fromStdString(fixed(duration_s, 2))));
    // The new recording is already in the state here and stays there if a plot throws; only the
    // status and the dialog report the failure.
    try {
        plot_spectrum();
        plot_time_domain();
    } catch (const std::exception& e) {
        update_status(QStringLiteral("Error loading audio file"));
        dialogs_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Could not load audio file: ") + QString::fromStdString(e.what()));
        return;
    }
    update_status(QStringLiteral("Audio file loaded successfully: ") + filename);
}

}  // namespace sorvane
