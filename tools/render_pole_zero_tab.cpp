// sorvane-pole-zero-screens: renders the window with the "Poles & Zeros" tab
// for each preset, a 4th-order Butterworth low-pass, an unstable H and in the
// middle of a drag, to PNG files for review. Headless:
//   QT_QPA_PLATFORM=offscreen sorvane-pole-zero-screens <output folder> <recording.wav>
#include "app/window_parts.h"
#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/filter_design_panel.h"
#include "app/panels/pole_zero_tab.h"
#include "app/panels/presets_panel.h"
#include "dsp/pole_zero.h"
#include "app/pole_zero/pole_zero_plot.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Answers each dialog request at once, with an empty or declining result, because a modal dialog
// would stall a headless run. Messages go to standard error, which keeps standard output a plain
// list of the files written.
class PrintingDialogs final : public sorvane::Dialogs {
public:
    QString open_file(QWidget*, const QString&, const QStringList&) override { return {}; }
    QString save_file(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    QString choose_folder(QWidget*, const QString&) override { return {}; }
    std::optional<std::complex<double>> root_value(QWidget*, const QString&, std::complex<double>) override
    {
        return std::nullopt;
    }
    void warning(QWidget*, const QString& title, const QString& text) override { print(title, text); }
    bool restore_work(QWidget*, const QString&) override { return false; }
    sorvane::SaveChoice ask_save_changes(QWidget*, const QString&, const QString&) override { return sorvane::SaveChoice::discard; }
    void information(QWidget*, const QString& title, const QString& text) override { print(title, text); }
    void error(QWidget*, const QString& title, const QString& text) override { print(title, text); }

private:
    static void print(const QString& title, const QString& text)
    {
        std::fprintf(stderr, "[dialog] %s: %s\n", qPrintable(title), qPrintable(text));
    }
};

// Runs a local event loop for `ms` milliseconds, so timers and repaints that fall due in that time
// are handled before the caller goes on.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    // Built before the argument check because Qt removes the options it knows from argc and argv;
    // the check then counts what is left.
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: sorvane-pole-zero-screens <output folder> <recording.wav>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    sorvane::MainWindow window(std::make_shared<PrintingDialogs>());
    window.show();
    settle(200);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    sorvane::PoleZeroTab& tab = window_part<sorvane::PoleZeroTab>(window);
    int count = 0;
    // Brings the tab to the front, lets events run and forces a replot before grabbing, so the
    // picture shows the current state. The shared counter numbers files in call order: the first
    // call gives 01_no_recording.png. A failed save prints no path but still uses up its number.
    const auto shoot = [&](QWidget* widget, const char* name) {
        tabs->setCurrentWidget(&tab);
        settle(50);
        tab.plot()->replot_now();
        const QString path = QDir(folder).filePath(QStringLiteral("%1_%2.png").arg(++count, 2, 10, QLatin1Char('0')).arg(QLatin1String(name)));
        if (widget->grab().save(path))
            std::printf("%s\n", qPrintable(path));
    };

    shoot(&window, "no_recording");
    window_part<sorvane::AudioFilePanel>(window).load_audio_path(QString::fromLocal8Bit(argv[2]));
    for (const char* key : {"allpass", "bandstop", "bandpass"}) {
        window_part<sorvane::PresetsPanel>(window).load_preset(key);
        shoot(&tab, key);
    }

    // Butterworth low-pass, 4th order, 1 kHz.
    const double wc = 2 * std::numbers::pi * 1000.0;
    std::vector<sorvane::RootGroup> poles;
    // The angles are 5π/8 and 7π/8 (112.5 and 157.5 degrees), both in the left half-plane on a
    // circle of radius wc.
    for (int k = 0; k < 2; ++k)
        poles.push_back({std::polar(wc, std::numbers::pi * (2.0 * k + 5.0) / 8.0), 1});
    const auto apply = [&](const std::vector<double>& num, const std::vector<double>& den, const char* freq) {
        window.controller().apply_design({sorvane::coefficients_text(num), sorvane::coefficients_text(den), freq});
    };
    apply({wc * wc * wc * wc}, sorvane::expand_roots(poles, 1.0), "1000");
    shoot(&tab, "butterworth4");
    shoot(&window, "butterworth4_window");

    // The denominator's roots are 10 ± 6324.5j; their positive real part makes H unstable.
    apply({1, 0, 4e6}, {1, -20, 4e7}, "1000");
    shoot(&tab, "unstable");

    // Here the poles are at about -500 ± 6304.8j, so the drag starts from a stable filter.
    apply({1, 0, 4e6}, {1, 1000, 4e7}, "1000");
    sorvane::PoleZeroPlot& plot = *tab.plot();
    plot.begin_drag({sorvane::RootKind::pole, 0});
    // A copy, so both factors below apply to the position before the drag.
    const sorvane::Complex start = plot.form()->den.roots[0].value;
    // Moves the real part from -500 to -150 and the imaginary part to 1.25 times its size, about
    // 7881, so the pole stays in the left half-plane.
    plot.drag_to({start.real() * 0.3, start.imag() * 1.25}, false);
    // Both pictures must come between begin_drag and end_drag to show the unfinished drag.
    shoot(&window, "mid_drag_window");
    shoot(&tab, "mid_drag");
    plot.end_drag();
    shoot(&window, "released_window");
    window.controller().undo();
    shoot(&window, "undone_window");
    // Called directly because main returns without entering the application's event loop.
    window.on_closing();
    return 0;
}
