// sorvane-screens: renders the main window in its main states, and the
// About dialog, to PNG files for review. Runs headless:
//   QT_QPA_PLATFORM=offscreen sorvane-screens <output folder> <recording.wav>
// (scripts/render_screens.sh sets up a private settings folder and runs it).
// Messages the program would show in dialogs are printed to standard error.

#include "app/window_parts.h"
#include "app/about_dialog.h"
#include "access/access_code.h"
#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/panels/analysis_tab.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/designs_panel.h"
#include "app/panels/filter_design_panel.h"
#include "app/panels/noise_panel.h"
#include "app/panels/playback_panel.h"
#include "app/panels/presets_panel.h"
#include "app/panels/time_domain_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

// Cancels every file dialog and prints every message.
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

class Shooter {
public:
    Shooter(QString folder) : folder_(std::move(folder)) {}

    void shoot(QWidget* widget, const QString& name)
    {
        // Let layouts, deferred timers and repaints settle first.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
        const QString path = QDir(folder_).filePath(QStringLiteral("%1_%2.png").arg(++count_, 2, 10, QLatin1Char('0')).arg(name));
        if (!widget->grab().save(path))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        else
            std::printf("%s\n", qPrintable(path));
    }

private:
    QString folder_;
    int count_ = 0;
};

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Sorvane"));
    QApplication::setApplicationName(QStringLiteral("Sorvane"));
    if (argc < 3) {
        std::fprintf(stderr, "usage: sorvane-screens <output folder> <recording.wav>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString recording = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);

    // A code for this run only: the settings live in the caller's private
    // configuration folder.
    const QString code = QStringLiteral("246810");
    sorvane::store_access_code(code);

    sorvane::MainWindow window(std::make_shared<PrintingDialogs>());
    window.show();
    settle(200);

    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    auto* column = window.findChild<QScrollArea*>(QStringLiteral("canvas"));
    Shooter shooter(folder);
    const auto tab = [&](int index) { tabs->setCurrentIndex(index); };
    // The analysis tab is the last one, after the plot tabs.
    const auto analysis_tab = [&] { tabs->setCurrentIndex(tabs->count() - 1); };
    const auto apply = [&](const char* num, const char* den, const char* design_freq) {
        window.findChild<QPlainTextEdit*>(QStringLiteral("numerator_entry"))->setPlainText(QLatin1String(num));
        window.findChild<QPlainTextEdit*>(QStringLiteral("denominator_entry"))->setPlainText(QLatin1String(den));
        window.findChild<QLineEdit*>(QStringLiteral("design_freq"))->setText(QLatin1String(design_freq));
        window_part<sorvane::FilterDesignPanel>(window).apply_custom_filter();
    };
    const auto column_to = [&](bool bottom) {
        column->verticalScrollBar()->setValue(bottom ? column->verticalScrollBar()->maximum() : 0);
    };

    shooter.shoot(&window, QStringLiteral("start"));
    analysis_tab();
    shooter.shoot(&window, QStringLiteral("start_lock_page"));
    column_to(true);
    shooter.shoot(&window, QStringLiteral("start_column_bottom"));
    column_to(false);

    window_part<sorvane::AudioFilePanel>(window).load_audio_path(recording);
    tab(0);
    shooter.shoot(&window, QStringLiteral("loaded_spectrum"));
    tab(2);
    shooter.shoot(&window, QStringLiteral("loaded_time"));

    window_part<sorvane::NoisePanel>(window).add_noise();
    tab(0);
    shooter.shoot(&window, QStringLiteral("noisy_spectrum"));
    if (auto* amplitude = window.findChild<QRadioButton*>(QStringLiteral("noise_type_amplitude"))) {
        amplitude->click();
        shooter.shoot(&window, QStringLiteral("noisy_amplitude_controls"));
        if (auto* snr = window.findChild<QRadioButton*>(QStringLiteral("noise_type_snr")))
            snr->click();
    }

    window_part<sorvane::PresetsPanel>(window).load_preset("bandstop");
    tab(0);
    shooter.shoot(&window, QStringLiteral("filtered_spectrum"));
    tab(1);
    shooter.shoot(&window, QStringLiteral("filtered_bode"));
    tab(2);
    shooter.shoot(&window, QStringLiteral("filtered_time"));
    tab(3);
    shooter.shoot(&window, QStringLiteral("filtered_step_impulse"));
    tab(4);
    settle(1500);   // the panes are computed in the background
    shooter.shoot(&window, QStringLiteral("filtered_spectrogram"));
    column_to(true);
    shooter.shoot(&window, QStringLiteral("filtered_column_bottom"));
    column_to(false);

    // Listening: a segment selected on the waveform, looped, the filtered
    // result playing with its playhead.
    tab(2);
    window_part<sorvane::TimeDomainTab>(window).choose_segment(0.8, 1.6);
    if (auto* loop = window.findChild<QCheckBox*>(QStringLiteral("loop_toggle")))
        loop->setChecked(true);
    window_part<sorvane::PlaybackPanel>(window).play_filtered();
    settle(300);
    shooter.shoot(&window, QStringLiteral("playing_time"));
    window_part<sorvane::PlaybackPanel>(window).stop_audio();

    // The 50 Hz notch of the README, its design frequency set far away: the
    // Bode plot shows where the applied filter's notch went.
    window_part<sorvane::NoisePanel>(window).reset_to_original();
    apply("[1, 0, 98696.044]", "[1, 31.4159, 98696.044]", "7999");
    tab(1);
    shooter.shoot(&window, QStringLiteral("notch_design_7999_bode"));
    shooter.shoot(tabs, QStringLiteral("docs_bode_plot_digital"));
    apply("[1, 0, 98696.044]", "[1, 31.4159, 98696.044]", "50");
    shooter.shoot(&window, QStringLiteral("notch_design_50_bode"));
    tab(0);
    shooter.shoot(&window, QStringLiteral("notch_spectrum"));
    window.findChild<QCheckBox*>(QStringLiteral("log_frequency_toggle"))->setChecked(true);
    window.findChild<QCheckBox*>(QStringLiteral("true_gain_toggle"))->setChecked(true);
    shooter.shoot(&window, QStringLiteral("notch_spectrum_log_true_gain"));
    // The README's picture of the window: a recording with its hum, and the
    // 50 Hz notch that removes it.
    shooter.shoot(&window, QStringLiteral("docs_screenshot"));
    tab(3);
    shooter.shoot(&window, QStringLiteral("notch_step_impulse"));

    // A second-order low-pass with overshoot, whose figures the step
    // response carries.
    apply("[394784.18]", "[1, 251.327, 394784.18]", "100");
    tab(3);
    shooter.shoot(&window, QStringLiteral("lowpass_step_impulse"));
    shooter.shoot(tabs, QStringLiteral("docs_step_impulse"));
    tab(1);
    shooter.shoot(&window, QStringLiteral("lowpass_bode"));
    // A high-pass.
    apply("[1, 0, 0]", "[1, 8885.77, 39478417.6]", "1000");
    shooter.shoot(&window, QStringLiteral("highpass_bode"));

    // An unstable H: the status and the waveform's box say so.
    apply("[1]", "[1, -1]", "1.0");
    tab(2);
    shooter.shoot(&window, QStringLiteral("unstable_time"));
    tab(3);
    shooter.shoot(&window, QStringLiteral("unstable_step_impulse"));
    window.findChild<QCheckBox*>(QStringLiteral("log_frequency_toggle"))->setChecked(false);
    window.findChild<QCheckBox*>(QStringLiteral("true_gain_toggle"))->setChecked(false);
    window_part<sorvane::PresetsPanel>(window).load_preset("bandstop");

    // Two kept designs compared with a third, current one.
    apply("[1]", "[0.000318, 1]", "500");                  // low-pass at 500 Hz
    window_part<sorvane::DesignsPanel>(window).keep_design();
    apply("[0.0000796, 0]", "[0.0000796, 1]", "2000");     // high-pass at 2 kHz
    window_part<sorvane::DesignsPanel>(window).keep_design();
    apply("[0.0005, 0]", "[2.5e-7, 0.0005, 1]", "318");   // band-pass around 318 Hz
    tab(1);
    shooter.shoot(&window, QStringLiteral("kept_bode"));
    tab(0);
    shooter.shoot(&window, QStringLiteral("kept_spectrum"));
    column->ensureWidgetVisible(window.findChild<QWidget*>(QStringLiteral("designs_group")));
    shooter.shoot(&window, QStringLiteral("kept_column"));
    column_to(false);

    analysis_tab();
    if (auto* entry = window.findChild<QLineEdit*>(QStringLiteral("password_entry"))) {
        entry->setText(QStringLiteral("000000"));
        window_part<sorvane::AnalysisTab>(window).check_password();
        shooter.shoot(&window, QStringLiteral("lock_wrong_code"));
        entry->setText(code);
        window_part<sorvane::AnalysisTab>(window).check_password();
    }
    shooter.shoot(&window, QStringLiteral("unlocked_report"));
    if (auto* report = window.findChild<QTextEdit*>(QStringLiteral("tf_analysis"))) {
        report->verticalScrollBar()->setValue(report->verticalScrollBar()->maximum() / 2);
        shooter.shoot(&window, QStringLiteral("unlocked_report_middle"));
        report->verticalScrollBar()->setValue(report->verticalScrollBar()->maximum());
        shooter.shoot(&window, QStringLiteral("unlocked_report_end"));
    }

    window.show_about_dialog();
    if (auto* about = window.findChild<sorvane::AboutDialog*>()) {
        shooter.shoot(about, QStringLiteral("about"));
        if (auto* scroll = about->findChild<QScrollArea*>(QStringLiteral("about_scroll"))) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            shooter.shoot(about, QStringLiteral("about_scrolled"));
        }
        // The whole content at once, as on a screen tall enough for it.
        if (auto* scroll = about->findChild<QScrollArea*>(QStringLiteral("about_scroll")))
            shooter.shoot(scroll->widget(), QStringLiteral("about_content"));
        about->close();
    }
    window.on_closing();
    return 0;
}
