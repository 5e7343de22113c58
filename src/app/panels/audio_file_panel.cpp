/*
 * Replaces the recording, either by a file or by a generated test signal, and shows which one is
 * in place. Both routes pass the same gates: a dialog, a check for other work in progress, the
 * question about unsaved work, and then a background job of kind load that works on the Session.
 * The label is not written by the job. It follows the Controller's changed signal and is built
 * from the session state, so it also follows a recording that was installed by another route.
 */
#include "app/panels/audio_file_panel.h"

#include "app/controller.h"
#include "base/text_format.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace sorvane {

namespace {

// Keeps the last component only: "/home/lab/take.wav" becomes "take.wav".
QString file_name(const std::filesystem::path& path)
{
    return QFileInfo(QString::fromStdString(path.string())).fileName();
}

}  // namespace

// The label keeps its placeholder text until show_changes() meets the first change that carries a
// recording. The widgets are children of this group, which deletes them with itself.
AudioFilePanel::AudioFilePanel(Controller& controller, QWidget* parent)
    : QGroupBox(QStringLiteral("Audio File"), parent), controller_(controller)
{
    setObjectName(QStringLiteral("audio_file_group"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(5);
    load_button_ = new QPushButton(QStringLiteral("Load Audio File"), this);
    load_button_->setObjectName(QStringLiteral("load_button"));
    connect(load_button_, &QPushButton::clicked, this, &AudioFilePanel::load_audio_file);
    layout->addWidget(load_button_);

    file_label_ = new QLabel(QStringLiteral("No file loaded"), this);
    file_label_->setObjectName(QStringLiteral("file_label"));
    file_label_->setWordWrap(true);
    layout->addWidget(file_label_);
    connect(&controller_, &Controller::changed, this, &AudioFilePanel::show_changes);
}

void AudioFilePanel::load_audio_file()
{
    const QString path = controller_.dialogs().open_file(
        controller_.dialog_parent(), QStringLiteral("Select Audio File"),
        {QStringLiteral("WAV files (*.wav)"),
         QStringLiteral("Audio files (*.wav *.flac *.ogg *.oga *.opus *.aif *.aiff *.aifc "
                        "*.au *.snd *.caf *.w64 *.rf64)"),
         QStringLiteral("All files (*)")});
    if (path.isEmpty())
        return;
    load_audio_path(path);
}

// A failed load leaves every field, label and plot as it was: the session
// installs the new recording only once it has been read completely. The
// file is read in the background; a newer load supersedes it.
void AudioFilePanel::load_audio_path(const QString& path)
{
    static const ActionTexts texts{QStringLiteral("Error loading audio file"),
                                   QStringLiteral("Could not load audio file: ")};
    // Refused before the question while other work runs.
    if (controller_.work().busy() && controller_.work().running() != BackgroundWork::Kind::load &&
        controller_.refuse_while_working())
        return;
    // A load that is already running does not reach the refusal above, because the test of the
    // kind ends the condition before refuse_while_working() is called. A second load therefore
    // gets as far as this question, and Cancel returns before anything new is started.
    if (!controller_.confirm_leaving_work(LeavingWork::load_recording))
        return;
    // The job captures this copy by value, since `path` refers to the caller's string, which need
    // not live until the job runs.
    const std::filesystem::path file(path.toStdString());
    // The first lambda does the work on the Session and the second reports it. The report takes
    // the name from recording_path, so it names the recording the session holds.
    const bool started = controller_.perform_in_background(
        {BackgroundWork::Kind::load, QStringLiteral("Loading a recording…"), texts,
         [file](Session& session) { return session.load(file); }, [this] {
             controller_.set_status(QStringLiteral("Audio file loaded successfully: ") +
                                    file_name(controller_.state().recording_path));
         }});
    // Written only for a job that started, so a refused one does not leave "Loading" on the status
    // line.
    if (started)
        controller_.set_status(QStringLiteral("Loading audio file..."));
}

void AudioFilePanel::generate_test_signal()
{
    static const ActionTexts texts{QStringLiteral("Error generating test signal"),
                                   QStringLiteral("Could not generate test signal: ")};
    const SessionState& s = controller_.state();
    // The last signal asked for, or one at the recording's rate.
    TestSignalRequest initial;
    // The earlier request is taken whole, with all its settings. Otherwise only the rate is
    // carried over, and a recording's rate outside min_rate to max_rate is passed by, which leaves
    // the request's default rate.
    if (s.generated_recording)
        initial = *s.generated_recording;
    else if (s.sample_rate && *s.sample_rate >= TestSignalRequest::min_rate && *s.sample_rate <= TestSignalRequest::max_rate)
        initial.sample_rate = *s.sample_rate;
    const std::optional<TestSignalRequest> request =
        controller_.dialogs().test_signal(controller_.dialog_parent(), initial);
    if (!request)
        return;
    // Tested after the dialog was answered, so it sees the work running now and not what ran when
    // the dialog opened.
    if (controller_.work().busy() && controller_.work().running() != BackgroundWork::Kind::load &&
        controller_.refuse_while_working())
        return;
    if (!controller_.confirm_leaving_work(LeavingWork::generate_recording))
        return;
    // Made in the background as a load is read: an hour of noise takes a while.
    const QString described = QString::fromStdString(describe_test_signal(*request));
    // Kind::load is the kind that the busy tests here and in load_audio_path() let through, so
    // loading a file and generating a signal do not refuse each other. Request and description are
    // captured by value because both locals end with this call.
    const bool started = controller_.perform_in_background(
        {BackgroundWork::Kind::load, QStringLiteral("Generating a test signal…"), texts,
         [request = *request](Session& session) { return session.generate(request); },
         [this, described] { controller_.set_status(QStringLiteral("Test signal generated: ") + described); }});
    if (started)
        controller_.set_status(QStringLiteral("Generating test signal..."));
}

void AudioFilePanel::show_changes(const Changes& changes)
{
    // Other changes, such as a new filter, leave the text alone.
    if (!changes.recording)
        return;
    const SessionState& s = controller_.state();
    // Without samples or a rate the previous text stays. The test also covers the dereferences
    // below.
    if (!s.clean_recording || !s.sample_rate)
        return;
    // Both operands are converted first, as an integer division would drop the fraction: 66150
    // samples at 44100 Hz last 1.5 s, not 1 s.
    const double duration_s = static_cast<double>(s.clean_recording->size()) / static_cast<double>(*s.sample_rate);
    // Joined, not QString::arg'ed in turn: a file name such as "take%2.wav"
    // would otherwise have its "%2" replaced by the next argument.
    const QString source = s.generated_recording
                               ? QStringLiteral("Test signal: ") +
                                     QString::fromStdString(describe_test_signal(*s.generated_recording))
                               : QStringLiteral("File: ") + file_name(s.recording_path);
    file_label_->setText(source + QStringLiteral("\nSample Rate: ") +
                         QString::number(*s.sample_rate) + QStringLiteral(" Hz\nDuration: ") +
                         QString::fromStdString(fixed(duration_s, 2)) + QLatin1Char('s'));
}

}  // namespace sorvane
