// The plot tabs as the window wires them: the Bode plot beside the applied
// digital filter, the spectrum's view toggles, the "Step & Impulse" tab, the
// figures' context menus through the dialog seam and what the window says
// about an unstable H.
#include "app/window_parts.h"
#include "app/main_window.h"
#include "app/panels/bode_tab.h"
#include "app/panels/spectrum_tab.h"
#include "app/panels/step_impulse_tab.h"
#include "app/panels/time_domain_tab.h"
#include "media/wav_writer.h"
#include "dsp/sos.h"
#include "dsp/stability.h"
#include "figures/figure.h"
#include "dsp/figure_csv.h"
#include "dsp/figure_text.h"
#include "figures/text_box.h"
#include "recording_dialogs.h"
#include "window_test.h"
#include "support/wav_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include "dsp/presets.h"
#include "session/project.h"

#include <QtTest>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

namespace {

// The 50 Hz notch of the README: (s^2 + w0^2) / (s^2 + (w0/10) s + w0^2).
const QString notch_num = QStringLiteral("[1, 0, 98696.044]");
const QString notch_den = QStringLiteral("[1, 31.4159, 98696.044]");
const sorvane::AnalogFilter notch{{1, 0, 98696.044}, {1, 31.4159, 98696.044}};

// The column of `table` named `header`.
const sorvane::CsvColumn* column(const std::vector<sorvane::CsvColumn>& table, const std::string& header)
{
    for (const auto& c : table)
        if (c.header == header)
            return &c;
    return nullptr;
}

// Index of the grid frequency nearest `f_hz`.
std::size_t nearest(const sorvane::CsvColumn& f, double f_hz)
{
    std::size_t best = 0;
    for (std::size_t i = 0; i < f.size; ++i)
        if (std::abs(f.value(i) - f_hz) < std::abs(f.value(best) - f_hz))
            best = i;
    return best;
}

QStringList text_boxes(sorvane::Figure* figure)
{
    QStringList texts;
    for (int i = 0; i < figure->itemCount(); ++i)
        if (auto* box = dynamic_cast<sorvane::TextBox*>(figure->item(i)))
            texts << box->text();
    return texts;
}

// The window named under the spectrum's title.
QString subtitle_of(sorvane::Figure* figure)
{
    for (int i = 0; i < figure->plotLayout()->elementCount(); ++i)
        if (auto* text = qobject_cast<QCPTextElement*>(figure->plotLayout()->elementAt(i)))
            if (text->text().contains(QStringLiteral("window")))
                return text->text();
    return {};
}

// The number of "Avg. spectral change: +0.1 dB (true gain)".
double spectral_change_of(sorvane::Figure* figure)
{
    const QString prefix = QStringLiteral("Avg. spectral change: ");
    for (const QString& text : text_boxes(figure)) {
        if (text.startsWith(prefix))
            return text.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toDouble();
    }
    return std::nan("");
}

double db_of(const sorvane::Complex& h)
{
    return 20.0 * std::log10(std::abs(h) + 1e-10);
}

}  // namespace

class PlotTabsTest : public sorvane::testing::WindowTest {
    Q_OBJECT

private:
    // Half a second of a 50 Hz hum under a 1 kHz tone.
    void load_recording(int rate)
    {
        std::vector<float> samples(static_cast<std::size_t>(rate / 2));
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double t = static_cast<double>(n) / rate;
            samples[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 50 * t) +
                                            0.3 * std::sin(2 * std::numbers::pi * 1000 * t));
        }
        const auto path = dir_->file("hum_" + std::to_string(rate) + ".wav");
        sorvane::write_wav16(path, rate, samples);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().working_signal);
    }

    void apply(const QString& num, const QString& den, const QString& design_freq)
    {
        child<QPlainTextEdit>("numerator_entry")->setPlainText(num);
        child<QPlainTextEdit>("denominator_entry")->setPlainText(den);
        child<QLineEdit>("design_freq")->setText(design_freq);
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
    }

    sorvane::Figure* bode() { return window_part<sorvane::BodeTab>(*window_).figure(); }

private slots:
    // The 50 Hz notch designed at 3999 Hz (fs = 8000 Hz) is applied, and the
    // status line says where the notch went and why; one click on the Bode
    // tab applies it again at 50 Hz, and the status line is plain again.
    void preWarpTrapIsExplainedAndFixedInOneClick()
    {
        load_recording(8000);
        apply(QStringLiteral("[1, 0, 98696.044]"), QStringLiteral("[1, 31.4159, 98696.044]"), QStringLiteral("3999"));
        QVERIFY(dialogs_->messages().empty());
        QVERIFY2(window_->status_text().startsWith(
                     QStringLiteral("Custom filter applied successfully! — The applied filter misses the notch of "
                                    "H(s) at 50 Hz: the bilinear transform, exact only at the design frequency "
                                    "(3999 Hz), moves it to ")),
                 qPrintable(window_->status_text()));
        auto* fix = window_->findChild<QPushButton*>(QStringLiteral("design_fix_button"));
        QVERIFY(fix);
        QVERIFY(!fix->isHidden());
        QCOMPARE(fix->text(), QStringLiteral("Set the design frequency to 50 Hz (the notch of H(s))"));
        fix->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(window_->session().state().design_freq_hz, 50.0);
        QCOMPARE(window_->status_text(), QStringLiteral("Custom filter applied successfully!"));
        QVERIFY(fix->isHidden());
    }

    // A preset's status line says where it acts and how it sounds.
    void presetStatusSaysWhereItActs()
    {
        load_recording(8000);
        child<QPushButton>("preset_bandstop")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(window_->status_text(),
                 QStringLiteral("Custom filter applied successfully! — ") +
                     QString::fromStdString(sorvane::preset_note(*sorvane::find_preset("bandstop"))));
    }

    // The README's notch with the design frequency at 7999 Hz: H(s) cuts
    // 50 Hz, the filter applied at 16 kHz does not; the Bode plot must show
    // both, each equal to its own response.
    void bodeShowsTheAppliedDigitalFilter()
    {
        QVERIFY(!bode()->has_plot_area());
        load_recording(16000);
        apply(notch_num, notch_den, QStringLiteral("7999"));
        QVERIFY(dialogs_->messages().empty());

        auto table = bode()->csv_table();
        const auto* f = column(table, "frequency_hz");
        const auto* analog = column(table, "analog_magnitude_db");
        const auto* digital = column(table, "digital_magnitude_db");
        const auto* digital_phase = column(table, "digital_phase_deg");
        QVERIFY(f && analog && digital && digital_phase);
        QCOMPARE(digital->size, f->size);
        QCOMPARE(f->value(f->size - 1), 8000.0);

        const sorvane::SosFilter applied = sorvane::design_sos(notch, 16000, 7999);
        for (const double at_hz : {50.0, 1000.0, 7000.0}) {
            const std::size_t i = nearest(*f, at_hz);
            const double fi = f->value(i);
            const auto h = sorvane::sos_frequency_response(applied, std::span<const double>(&fi, 1), 16000)[0];
            QVERIFY2(std::abs(digital->value(i) - db_of(h)) < 1e-6, qPrintable(QString::number(fi)));
            QVERIFY2(std::abs(digital_phase->value(i) - std::arg(h) * 180 / std::numbers::pi) < 1e-6,
                     qPrintable(QString::number(fi)));
        }
        const std::size_t hum = nearest(*f, 50.0);
        QVERIFY2(analog->value(hum) < -20.0, "H(s) cuts the hum");
        QVERIFY2(digital->value(hum) > -1.0, "the filter applied at 7999 Hz leaves the hum");

        // Designed at 50 Hz the applied filter cuts the hum as H(s) does.
        apply(notch_num, notch_den, QStringLiteral("50"));
        table = bode()->csv_table();
        QVERIFY(column(table, "digital_magnitude_db")->value(hum) < -20.0);

        // A recording at another rate redraws both for it.
        load_recording(8000);
        table = bode()->csv_table();
        QCOMPARE(column(table, "frequency_hz")->value(column(table, "frequency_hz")->size - 1), 4000.0);
        QCOMPARE(column(table, "digital_magnitude_db")->size, column(table, "frequency_hz")->size);
    }

    // "true gain" moves the filtered spectrum by the output's peak scaling
    // and nothing else; "log frequency" puts the axis on a log scale.
    void spectrumTogglesRedrawTheView()
    {
        auto* log_toggle = child<QCheckBox>("log_frequency_toggle");
        auto* gain_toggle = child<QCheckBox>("true_gain_toggle");
        QVERIFY(log_toggle && gain_toggle);
        QVERIFY(!log_toggle->isChecked() && !gain_toggle->isChecked());
        QCOMPARE(log_toggle->text(), QStringLiteral("log frequency"));
        QCOMPARE(gain_toggle->text(), QStringLiteral("true gain"));

        load_recording(16000);
        apply(notch_num, notch_den, QStringLiteral("50"));
        const auto scale = window_->session().state().output_scale;
        QVERIFY(scale && *scale > 1.0);   // the notch cut the peak: the output was lifted
        sorvane::Figure* figure = window_part<sorvane::SpectrumTab>(*window_).figure();
        auto* x_axis = figure->axisRect(0)->axis(QCPAxis::atBottom);
        QCOMPARE(x_axis->scaleType(), QCPAxis::stLinear);
        const auto as_played = figure->csv_table();
        const auto* played = column(as_played, "filtered_db");
        QVERIFY(played);
        QVERIFY(text_boxes(figure).join(QLatin1Char('\n')).contains(QStringLiteral("(as played)")));

        gain_toggle->setChecked(true);
        const auto true_gain = figure->csv_table();
        const auto* cut = column(true_gain, "filtered_true_gain_db");
        QVERIFY(cut);
        QCOMPARE(cut->size, played->size);
        const double shift = -20.0 * std::log10(*scale);
        for (std::size_t i = 1; i < cut->size; i += cut->size / 7)
            QVERIFY(std::abs(cut->value(i) - (played->value(i) + shift)) < 1e-3);
        const QString notes = text_boxes(figure).join(QLatin1Char('\n'));
        QVERIFY2(notes.contains(QStringLiteral("(true gain)")), qPrintable(notes));
        QVERIFY2(notes.contains(QString::fromStdString(sorvane::output_scaling_text(-shift))), qPrintable(notes));

        log_toggle->setChecked(true);
        x_axis = figure->axisRect(0)->axis(QCPAxis::atBottom);
        QCOMPARE(x_axis->scaleType(), QCPAxis::stLogarithmic);
        QVERIFY(x_axis->range().lower > 0.0);
        QVERIFY(column(figure->csv_table(), "filtered_true_gain_db"));

        // A new result keeps the chosen view.
        apply(notch_num, notch_den, QStringLiteral("60"));
        QCOMPARE(figure->axisRect(0)->axis(QCPAxis::atBottom)->scaleType(), QCPAxis::stLogarithmic);
        QVERIFY(column(figure->csv_table(), "filtered_true_gain_db"));
        QVERIFY(dialogs_->messages().empty());
    }

    // The spectrum's window is the student's choice and part of the work:
    // the choice is in the Session, changes the picture (through no window
    // the 50 Hz notch of chord_hum.wav leaks into a change of several dB
    // where it passes everything; through Hann it reads almost 0 dB), goes
    // into the project and comes back from it, and is no undo step.
    void spectrumWindowIsAChoiceOfTheWork()
    {
        auto* choice = child<QComboBox>("spectrum_window_choice");
        QVERIFY(choice);
        QCOMPARE(choice->count(), 2);
        QCOMPARE(choice->itemText(0), QStringLiteral("Hann"));
        QCOMPARE(choice->itemText(1), QStringLiteral("Rectangular"));
        QCOMPARE(choice->currentText(), QStringLiteral("Hann"));

        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(
            QStringLiteral(SORVANE_TEST_DATA_DIR "/../../examples/chord_hum.wav"));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().working_signal);
        apply(notch_num, notch_den, QStringLiteral("50"));
        child<QCheckBox>("true_gain_toggle")->setChecked(true);
        sorvane::Figure* figure = window_part<sorvane::SpectrumTab>(*window_).figure();
        QVERIFY2(subtitle_of(figure).startsWith(QStringLiteral("Hann window")), qPrintable(subtitle_of(figure)));
        const double hann = spectral_change_of(figure);
        const bool could_undo = window_->session().can_undo();
        const std::string undo_before = window_->session().undo_description();

        choice->setCurrentIndex(1);
        emit choice->activated(1);
        QCOMPARE(window_->session().state().spectrum_window, sorvane::SpectrumWindow::rectangular);
        QVERIFY2(subtitle_of(figure).startsWith(QStringLiteral("Rectangular window")),
                 qPrintable(subtitle_of(figure)));
        const double rectangular = spectral_change_of(figure);
        QVERIFY2(std::abs(hann) < 0.5, qPrintable(QString::number(hann)));
        QVERIFY2(std::abs(rectangular - hann) > 2.0,
                 qPrintable(QStringLiteral("Hann %1 dB, rectangular %2 dB").arg(hann).arg(rectangular)));
        QVERIFY(window_->session().has_unsaved_work());
        QCOMPARE(window_->session().can_undo(), could_undo);
        QCOMPARE(window_->session().undo_description(), undo_before);

        // Saved and opened again in a window that chose Hann: Rectangular.
        const auto file = dir_->file("leak.sorvane");
        sorvane::write_project(file, window_->session().to_project());
        choice->setCurrentIndex(0);
        emit choice->activated(0);
        QCOMPARE(window_->session().state().spectrum_window, sorvane::SpectrumWindow::hann);
        const sorvane::Project project = sorvane::read_project(file);
        QVERIFY(window_->controller().perform({}, [&](sorvane::Session& s) { return s.open_project(project, file); }));
        QCOMPARE(window_->session().state().spectrum_window, sorvane::SpectrumWindow::rectangular);
        QCOMPARE(choice->currentText(), QStringLiteral("Rectangular"));
        QVERIFY(subtitle_of(figure).startsWith(QStringLiteral("Rectangular window")));
        QCOMPARE(spectral_change_of(figure), rectangular);
        QVERIFY(dialogs_->messages().empty());
    }

    void stepAndImpulseTabFollowsTheFilter()
    {
        auto* tabs = child<QTabWidget>("tabs");
        QCOMPARE(tabs->tabText(3), QStringLiteral("Step && Impulse"));
        sorvane::Figure* figure = window_part<sorvane::StepImpulseTab>(*window_).figure();
        QVERIFY(tabs->widget(3)->isAncestorOf(figure));
        QVERIFY(!figure->has_plot_area());

        load_recording(8000);
        apply(QStringLiteral("[394784.18]"), QStringLiteral("[1, 251.327, 394784.18]"), QStringLiteral("100"));
        // Hidden behind the spectrum, the tab waits; asking for its figure
        // (as a save does) draws it.
        QVERIFY(tabs->currentIndex() != 3);
        QVERIFY(!figure->has_plot_area());
        QCOMPARE(window_part<sorvane::StepImpulseTab>(*window_).figure(), figure);
        QVERIFY(figure->has_plot_area());
        const auto table = figure->csv_table();
        QVERIFY(column(table, "step")->size > 10);
        // The applied filter's step: samples at 8 kHz, thinned evenly.
        const auto* dots_t = column(table, "digital_step_time_s");
        QVERIFY(dots_t && dots_t->size > 10);
        const double samples_apart = (dots_t->value(1) - dots_t->value(0)) * 8000;
        QVERIFY2(samples_apart >= 1 && std::abs(samples_apart - std::round(samples_apart)) < 1e-6,
                 qPrintable(QString::number(samples_apart)));

        // Another H replaces the picture.
        apply(QStringLiteral("[1]"), QStringLiteral("[1, 1]"), QStringLiteral("1.0"));
        const auto slower = window_part<sorvane::StepImpulseTab>(*window_).figure()->csv_table();
        const auto* t = column(slower, "step_time_s");
        QVERIFY(t->value(t->size - 1) > column(table, "step_time_s")->value(column(table, "step_time_s")->size - 1));
    }

    // Each figure's context menu saves through the window's dialogs: the
    // save dialog is answered here, never shown.
    void contextMenusUseTheDialogSeam()
    {
        load_recording(8000);
        apply(notch_num, notch_den, QStringLiteral("50"));
        const std::vector<std::pair<sorvane::Figure*, std::string>> figures = {
            {window_part<sorvane::SpectrumTab>(*window_).figure(), "frequency_hz,original_db,filtered_db"},
            {bode(), "frequency_hz,analog_magnitude_db,analog_phase_deg,digital_magnitude_db,digital_phase_deg"},
            {window_part<sorvane::TimeDomainTab>(*window_).figure(), "time_s,original,filtered"},
            {window_part<sorvane::StepImpulseTab>(*window_).figure(), "step_time_s,step,impulse_time_s,impulse,"},
        };
        int n = 0;
        for (const auto& [figure, header] : figures) {
            const std::string name = "figure" + std::to_string(++n);
            std::unique_ptr<QMenu> menu(figure->make_context_menu(nullptr));
            const auto actions = menu->actions();
            QCOMPARE(actions[0]->text(), QStringLiteral("Export data as CSV…"));
            QCOMPARE(actions[1]->text(), QStringLiteral("Save this view…"));

            dialogs_->shown.clear();
            const auto csv = dir_->file(name + ".csv");
            dialogs_->answers.push_back(QString::fromStdString(csv.string()));
            actions[0]->trigger();
            QCOMPARE(dialogs_->shown.size(), std::size_t{1});
            QCOMPARE(dialogs_->shown[0].kind, QStringLiteral("save"));
            QCOMPARE(dialogs_->shown[0].title, QStringLiteral("Export Data as CSV"));
            QCOMPARE(dialogs_->last_default_suffix, QStringLiteral("csv"));
            std::ifstream in(csv);
            std::string first_line;
            std::getline(in, first_line);
            QVERIFY2(first_line.starts_with(header), first_line.c_str());

            const auto png = dir_->file(name + ".png");
            dialogs_->answers.push_back(QString::fromStdString(png.string()));
            actions[1]->trigger();
            QFile image(QString::fromStdString(png.string()));
            QVERIFY(image.open(QIODevice::ReadOnly));
            QCOMPARE(image.read(4), QByteArray("\x89PNG", 4));

            // Cancelled: nothing written, nothing said.
            dialogs_->shown.clear();
            actions[0]->trigger();
            QCOMPARE(dialogs_->shown.size(), std::size_t{1});
            QVERIFY(dialogs_->messages().empty());
        }

        // A failed save is reported through the same seam.
        dialogs_->shown.clear();
        dialogs_->answers.push_back(QString::fromStdString((dir_->path() / "no such folder" / "x.csv").string()));
        bode()->export_csv_interactively();
        const auto messages = dialogs_->messages();
        QCOMPARE(messages.size(), std::size_t{1});
        QCOMPARE(messages[0].kind, QStringLiteral("error"));
        QCOMPARE(messages[0].title, QStringLiteral("Error"));
        QVERIFY2(messages[0].text.startsWith(QStringLiteral("Could not export data: ")), qPrintable(messages[0].text));
    }

    // An unstable H is refused, however slowly it grows: the plots keep the
    // applied filter and say nothing of an unstable one.
    void unstableFilterIsRefused()
    {
        load_recording(8000);
        const QString note = QString::fromStdString(sorvane::unstable_filter_note()).trimmed();
        const QString success = QStringLiteral("Custom filter applied successfully!");
        sorvane::Figure* time = window_part<sorvane::TimeDomainTab>(*window_).figure();

        apply(QStringLiteral("[1]"), QStringLiteral("[1, 1]"), QStringLiteral("1.0"));
        QCOMPARE(window_->status_text(), success);
        apply(QStringLiteral("[1]"), QStringLiteral("[1, -1]"), QStringLiteral("1.0"));
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QVERIFY(dialogs_->messages()[0].text.contains(QStringLiteral("H(s) is unstable")));
        QCOMPARE(window_->status_text(), QStringLiteral("Error applying filter"));
        QCOMPARE(window_->session().state().current_filter->den, (std::vector<double>{1, 1}));
        QVERIFY(!text_boxes(time).join(QLatin1Char('\n')).contains(note));
        dialogs_->shown.clear();
        // Marginally stable is not unstable: 1/s holds, it does not run away.
        apply(QStringLiteral("[1]"), QStringLiteral("[1, 0]"), QStringLiteral("1.0"));
        QVERIFY(dialogs_->messages().empty());
        QCOMPARE(window_->session().state().current_filter->den, (std::vector<double>{1, 0}));
        QCOMPARE(window_->status_text(), success);
    }
};

QTEST_MAIN(PlotTabsTest)
#include "test_plot_tabs.moc"
