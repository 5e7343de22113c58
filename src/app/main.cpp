#include "app/arrow_cursor_dialogs.h"
#include "app/main_window.h"
#include "base/error.h"
#include "session/recovery_store.h"
#include "playback/audio_check.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <clocale>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

int interrupt_fds[2] = {-1, -1};

// Only async-signal-safe work here: the byte wakes the event loop, which
// closes the window on the GUI thread.
void on_interrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(interrupt_fds[0], &byte, 1);
}

// For bench/startup_time.sh: once the window's first frame is painted,
// prints CLOCK_MONOTONIC in nanoseconds and quits.
class FirstFrameProbe final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // The rest of the frame is painted in the same event.
            QTimer::singleShot(0, this, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

void report_missing_audio_output(const std::string& problem)
{
    std::printf("Error: the PortAudio audio-output library cannot be used (%s). "
                "Please install it with:\n",
                problem.c_str());
    std::printf("sudo apt-get install libportaudio2 libasound2-plugins\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    // Probing the audio devices can take half a second (ALSA and JACK are
    // tried in turn): it runs alongside the building of the window, which
    // shows without waiting for it.
    std::future<std::optional<std::string>> audio_check =
        std::async(std::launch::async, [] { return sorvane::check_audio_output(); });

    QApplication app(argc, argv);
    // Qt adopts the user's locale for the C library too; the program's texts
    // and number entries always use a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setOrganizationName(QStringLiteral("Sorvane"));
    QApplication::setApplicationName(QStringLiteral("Sorvane"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setDesktopFileName(QStringLiteral("sorvane"));

    // Dialogs show the arrow cursor even when an action runs under the wait cursor.
    sorvane::MainWindow root(std::make_shared<sorvane::ArrowCursorDialogs>(std::make_shared<sorvane::QtDialogs>()));
    const QRect screen = root.screen()->geometry();
    root.move(sorvane::centred_position(screen.width(), screen.height(), 1400, 900));
    root.resize(1400, 900);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, interrupt_fds) == 0) {
        auto* notifier = new QSocketNotifier(interrupt_fds[1], QSocketNotifier::Read, &root);
        QObject::connect(notifier, &QSocketNotifier::activated, &root, [&root] {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(interrupt_fds[1], &byte, 1);
            root.close();
        });
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
    }

    // A failed check keeps the window from showing; one still running closes
    // the program when it fails.
    const auto ready = [&audio_check] {
        return audio_check.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    if (ready()) {
        if (const auto problem = audio_check.get()) {
            report_missing_audio_output(*problem);
            return 1;
        }
    } else {
        auto* poll = new QTimer(&root);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, &root, [&audio_check, ready, poll] {
            if (!ready())
                return;
            poll->stop();
            if (const auto problem = audio_check.get()) {
                report_missing_audio_output(*problem);
                QApplication::exit(1);
            }
        });
        poll->start();
    }

    if (qEnvironmentVariableIsSet("SORVANE_EXIT_AFTER_FIRST_FRAME"))
        root.installEventFilter(new FirstFrameProbe(&root));
    root.show();
    // Once the window is up: work an unclean exit left behind is offered
    // back, then "sorvane file.sorvane" opens the project, so that a
    // question or an error shows over the window.
    const QStringList arguments = QApplication::arguments();
    const QString project = arguments.size() > 1 ? arguments.at(1) : QString();
    QTimer::singleShot(0, &root, [&root, project] {
        std::filesystem::path folder;
        try {
            folder = sorvane::RecoveryStore::default_folder();
        } catch (const sorvane::Error&) {
            // No home folder: start_recovery says that the work is unprotected.
        }
        root.start_recovery(folder);
        if (!project.isEmpty())
            root.open_project_file(project);
    });
    return QApplication::exec();
}
