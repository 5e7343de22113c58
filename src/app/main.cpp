#include "app/arrow_cursor_dialogs.h"
#include "app/main_window.h"
#include "app/project_menu.h"
#include "audio/audio_check.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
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

}  // namespace

int main(int argc, char* argv[])
{
    if (const auto problem = sorvane::check_audio_output()) {
        std::printf("Error: the PortAudio audio-output library cannot be used (%s). "
                    "Please install it with:\n",
                    problem->c_str());
        std::printf("sudo apt-get install libportaudio2 libasound2-plugins\n");
        return 1;
    }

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

    root.show();
    // "sorvane file.sorvane": the project opens once the window is up, so
    // that an error about it shows over the window.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        const QString project = arguments.at(1);
        QTimer::singleShot(0, &root, [&root, project] { root.project_menu().open_project_path(project); });
    }
    return QApplication::exec();
}
