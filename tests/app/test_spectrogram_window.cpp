// The spectrogram, the test signals and the measured response as the window
// wires them: the Spectrogram tab's time axis and the waveform's follow each
// other, the tab marks the segment and the playhead, its choices are the
// document's (saved in the project), "Generate Test Signal…" makes a
// recording that a project makes again, and "Measure" draws the sweep's
// curve on the Bode plot.
#include "app/main_window.h"
#include "app/panels/bode_tab.h"
#include "app/panels/spectrogram_tab.h"
#include "app/panels/time_domain_tab.h"
#include "app/player.h"
#include "app/project_menu.h"
#include "app/window_parts.h"
#include "figures/figure.h"
#include "figures/figure_export.h"
#include "recording_dialogs.h"
#include "wait_for_work.h"
#include "window_test.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <cmath>
#include <numbers>

using sorvane::testing::WindowTest;

namespace {

const QString notch_num = QStringLiteral("[1, 0, 98696.044]");
const QString notch_den = QStringLiteral("[1, 31.4159, 98696.044]");

int visible_items_of(sorvane::Figure& figure, const char* class_name)
{
    int count = 0;
    for (int i = 0; i < figure.itemCount(); ++i) {
        const QCPAbstractItem* item = figure.item(i);
        if (item->visible() && QLatin1String(item->metaObject()->className()) == QLatin1String(class_name))
            ++count;
    }
    return count;
}

int curves_named(sorvane::Figure& figure, const QString& name)
{
    int count = 0;
    for (int i = 0; i < figure.plottableCount(); ++i)
        count += figure.plottable(i)->name() == name ? 1 : 0;
    return count;
}

QCPRange time_range(const sorvane::Figure& figure)
{
    return figure.axisRect(0)->axis(QCPAxis::atBottom)->range();
}

}  // namespace

class SpectrogramWindowTest : public WindowTest {
    Q_OBJECT

private:
    sorvane::SpectrogramTab& spectrogram() { return sorvane::window_part<sorvane::SpectrogramTab>(*window_); }
    sorvane::TimeDomainTab& time_domain() { return sorvane::window_part<sorvane::TimeDomainTab>(*window_); }

    bool wait_panes()
    {
        if (!spectrogram().computing())
            return true;
        QSignalSpy ready(&spectrogram(), &sorvane::SpectrogramTab::panes_ready);
        return ready.wait(10000);
    }

    // A test signal made the recording through the dialog seam.
    bool generate(const sorvane::TestSignalRequest& request)
    {
        dialogs_->test_signal_answers.push_back(request);
        child<QAction>("generate_test_signal_action")->trigger();
        return sorvane::testing::wait_for_work(*window_) && window_->session().state().generated_recording == request;
    }

    static sorvane::TestSignalRequest tones(double seconds)
    {
        sorvane::TestSignalRequest request;
        request.kind = sorvane::TestSignalKind::tones;
        request.frequencies_hz = {50.0, 440.0, 1320.0};
        request.duration_s = seconds;
        request.sample_rate = 8000;
        return request;
    }

    void apply_notch()
    {
        child<QPlainTextEdit>("numerator_entry")->setPlainText(notch_num);
        child<QPlainTextEdit>("denominator_entry")->setPlainText(notch_den);
        child<QLineEdit>("design_freq")->setText(QStringLiteral("50"));
        child<QPushButton>("apply_filter_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().filtered_audio);
    }

private slots:
    void init() { WindowTest::init(); }

    // A zoom of the waveform is the spectrogram's view, and the other way
    // round; a new recording is shown whole in both again.
    void time_axes_follow_each_other()
    {
        QVERIFY(generate(tones(6.0)));
        QVERIFY(wait_panes());
        sorvane::Figure& waveform = *time_domain().figure();
        sorvane::Figure& panes = *spectrogram().figure();
        QCOMPARE(time_range(panes).upper, 6.0);

        const int computed = spectrogram().computations()[1];
        waveform.axisRect(0)->axis(QCPAxis::atBottom)->setRange(1.0, 2.5);
        QCOMPARE(sorvane::spectrogram_time_range(panes), (std::pair{1.0, 2.5}));
        // The panes are computed again for the range shown once it rests.
        QTRY_COMPARE(spectrogram().computations()[1], computed + 1);
        QVERIFY(wait_panes());
        QVERIFY(sorvane::spectrogram_readout(panes, 1, 4.0, 440.0).isEmpty());
        QVERIFY(!sorvane::spectrogram_readout(panes, 1, 2.0, 440.0).isEmpty());

        panes.axisRect(0)->axis(QCPAxis::atBottom)->setRange(3.0, 5.0);
        QTRY_COMPARE(time_range(waveform).lower, 3.0);
        QCOMPARE(time_range(waveform).upper, 5.0);
        QCOMPARE(window_->controller().time_view(), (std::optional{std::pair{3.0, 5.0}}));

        QVERIFY(generate(tones(4.0)));
        QCOMPARE(time_range(waveform).upper, 4.0);
        QCOMPARE(sorvane::spectrogram_time_range(panes), (std::pair{0.0, 4.0}));
        QVERIFY(!window_->controller().time_view());
    }

    // The segment chosen on the waveform is shaded in every pane, and the
    // playhead moves across them while the sound plays (ALSA's null device).
    void segment_and_playhead_are_marked()
    {
        QVERIFY(generate(tones(20.0)));
        QVERIFY(wait_panes());
        sorvane::Figure& panes = *spectrogram().figure();
        // The first 5 s that the duration plays, then the segment chosen.
        const auto shaded = [&] {
            std::vector<std::pair<double, double>> spans;
            for (int i = 0; i < panes.itemCount(); ++i) {
                auto* rect = qobject_cast<QCPItemRect*>(panes.item(i));
                if (rect != nullptr && rect->visible())
                    spans.emplace_back(rect->topLeft->coords().x(), rect->bottomRight->coords().x());
            }
            return spans;
        };
        QCOMPARE(shaded(), (std::vector<std::pair<double, double>>(3, {0.0, 5.0})));
        time_domain().choose_segment(0.5, 18.0);
        QCOMPARE(shaded(), (std::vector<std::pair<double, double>>(3, {0.5, 18.0})));

        QCOMPARE(visible_items_of(panes, "QCPItemStraightLine"), 0);
        const auto line_x = [&] {
            for (int i = 0; i < panes.itemCount(); ++i) {
                auto* line = qobject_cast<QCPItemStraightLine*>(panes.item(i));
                if (line != nullptr && line->visible())
                    return line->point1->coords().x();
            }
            return -1.0;
        };
        // The null device takes the sound faster than it would sound and
        // would be done at once: a loop keeps it playing, the playhead
        // running through the segment again and again.
        child<QAbstractButton>("loop_toggle")->click();
        QVERIFY(window_->session().state().playback.loop);
        window_->controller().player().play_or_stop(sorvane::Source::working);
        QVERIFY(window_->controller().player().is_playing());
        std::vector<double> seen;
        for (int i = 0; i < 200 && seen.size() < 5; ++i) {
            QTest::qWait(10);
            if (const double x = line_x(); x >= 0.0 && (seen.empty() || x != seen.back()))
                seen.push_back(x);
        }
        QVERIFY2(seen.size() >= 3, qPrintable(QStringLiteral("%1 positions").arg(seen.size())));
        for (const double x : seen)
            QVERIFY2(x >= 0.5 && x <= 18.0, qPrintable(QString::number(x)));
        window_->controller().player().play_or_stop(sorvane::Source::working);
        QVERIFY(!window_->controller().player().is_playing());
        QTRY_COMPARE_WITH_TIMEOUT(visible_items_of(panes, "QCPItemStraightLine"), 0, 2000);
    }

    // The tab's controls are the document's: a change is a change of the
    // session, saved with the project; opening the project shows it again.
    void choices_are_saved_in_the_project()
    {
        QVERIFY(generate(tones(1.0)));
        auto* window_box = spectrogram().findChild<QComboBox*>();
        QVERIFY(window_box != nullptr);
        window_box->setCurrentIndex(static_cast<int>(sorvane::WindowKind::blackman));
        QList<QDoubleSpinBox*> spins = spectrogram().findChildren<QDoubleSpinBox*>();
        QCOMPARE(spins.size(), 3);   // beta, overlap, range
        spins[1]->setValue(50.0);
        spins[2]->setValue(70.0);
        const sorvane::SpectrogramChoices& choices = window_->session().state().spectrogram;
        QCOMPARE(choices.settings.window.kind, sorvane::WindowKind::blackman);
        QCOMPARE(choices.settings.overlap_percent, 50.0);
        QCOMPARE(choices.db_range, 70.0);
        QCOMPARE(spectrogram().settings(), choices.settings);
        QVERIFY(window_->session().has_unsaved_work());

        const QString file = QString::fromStdString(dir_->file("look.sorvane").string());
        dialogs_->answers.push_back(file);
        sorvane::window_part<sorvane::ProjectMenu>(*window_).save_project();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(QFile::exists(file));

        window_box->setCurrentIndex(static_cast<int>(sorvane::WindowKind::hann));
        spins[2]->setValue(120.0);
        QVERIFY(sorvane::window_part<sorvane::ProjectMenu>(*window_).open_project_path(file));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(window_->session().state().spectrogram.db_range, 70.0);
        QCOMPARE(window_box->currentIndex(), static_cast<int>(sorvane::WindowKind::blackman));
        QCOMPARE(spins[2]->value(), 70.0);
        QCOMPARE(spectrogram().look().db_range, 70.0);
    }

    // "Generate Test Signal…": the dialog opens with the last signal, the
    // signal becomes the recording and the label says what it is; a project
    // saved with it makes it again, sample for sample, without a file.
    void a_generated_recording_comes_back_from_its_project()
    {
        sorvane::TestSignalRequest sweep;
        sweep.kind = sorvane::TestSignalKind::sweep;
        sweep.frequencies_hz = {40.0};
        sweep.to_hz = 3000.0;
        sweep.log_sweep = true;
        sweep.amplitude = 0.7;
        sweep.duration_s = 1.25;
        sweep.sample_rate = 8000;
        QVERIFY(generate(sweep));
        QCOMPARE(dialogs_->last_test_signal_initial->sample_rate, 44100);   // no recording before
        QVERIFY(window_->status_text().startsWith(QStringLiteral("Test signal generated: ")));
        QVERIFY2(child<QLabel>("file_label")->text().startsWith(QStringLiteral("Test signal: ")),
                 qPrintable(child<QLabel>("file_label")->text()));
        apply_notch();
        const sorvane::SampleBuffer made = window_->session().state().clean_recording;
        const sorvane::SampleBuffer filtered = window_->session().state().filtered_audio;

        const QString file = QString::fromStdString(dir_->file("sweep.sorvane").string());
        dialogs_->answers.push_back(file);
        sorvane::window_part<sorvane::ProjectMenu>(*window_).save_project();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(QFile::exists(file));

        // Cancelled: nothing changes.
        child<QAction>("generate_test_signal_action")->trigger();
        QCOMPARE(*dialogs_->last_test_signal_initial, sweep);
        QCOMPARE(window_->session().state().clean_recording, made);
        QVERIFY(generate(tones(0.5)));

        QVERIFY(sorvane::window_part<sorvane::ProjectMenu>(*window_).open_project_path(file));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const sorvane::SessionState& s = window_->session().state();
        QCOMPARE(s.generated_recording, std::optional{sweep});
        QVERIFY(s.recording_path.empty());
        QCOMPARE(*s.clean_recording, *made);
        QVERIFY(s.filtered_audio);
        QCOMPARE(*s.filtered_audio, *filtered);
    }

    // "Measure" runs the sweep through the applied filter and draws the
    // third curve in both plot areas; a new H drops it.
    void measure_draws_the_sweeps_curve()
    {
        sorvane::BodeTab& bode = sorvane::window_part<sorvane::BodeTab>(*window_);
        QVERIFY(!bode.measure_button()->isEnabled());
        QVERIFY(generate(tones(0.5)));
        apply_notch();
        QVERIFY(bode.measure_button()->isEnabled());
        const QString measured = QStringLiteral("Measured (sweep)");
        QCOMPARE(curves_named(*bode.figure(), measured), 0);
        bode.measure_button()->click();
        QCOMPARE(window_->status_text(), QStringLiteral("Measuring the response with a sweep..."));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(bode.has_measurement());
        QCOMPARE(curves_named(*bode.figure(), measured), 2);
        QVERIFY(window_->status_text().startsWith(QStringLiteral("Response measured")));
        QVERIFY(!sorvane::render_figure(*bode.figure(), 100.0).isNull());

        child<QPlainTextEdit>("denominator_entry")->setPlainText(QStringLiteral("[1, 10, 98696.044]"));
        child<QPushButton>("apply_filter_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(!bode.has_measurement());
        QCOMPARE(curves_named(*bode.figure(), measured), 0);
    }
};

QTEST_MAIN(SpectrogramWindowTest)
#include "test_spectrogram_window.moc"
