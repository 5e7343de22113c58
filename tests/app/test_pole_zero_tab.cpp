// The "Poles & Zeros" tab in the window: a root dragged with the mouse
// rewrites the coefficient boxes and the Bode plot on every move without
// filtering, its release applies H as "🔄 Apply Custom Filter" does, and
// Ctrl+Z / Ctrl+Shift+Z walk the applied designs back and forth.
#include "app/window_parts.h"
#include "app/main_window.h"
#include "app/panels/bode_tab.h"
#include "app/panels/pole_zero_tab.h"
#include "app/panels/step_impulse_tab.h"
#include "media/wav_writer.h"
#include "dsp/filter_application.h"
#include "dsp/pole_zero.h"
#include "figures/figure.h"
#include "figures/figure_builders.h"
#include "dsp/figure_csv.h"
#include "app/pole_zero/pole_zero_plot.h"
#include "recording_dialogs.h"
#include "window_test.h"
#include "support/wav_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <qcustomplot.h>

#include <cmath>
#include <numbers>

using sorvane::AnalogFilter;
using sorvane::Complex;
using sorvane::RootKind;
using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

namespace {

// Every value of every column of a figure's data table.
std::vector<std::vector<double>> table_of(const sorvane::Figure& figure)
{
    std::vector<std::vector<double>> table;
    for (const sorvane::CsvColumn& column : figure.csv_table()) {
        std::vector<double> values(column.size);
        for (std::size_t i = 0; i < column.size; ++i)
            values[i] = column.value(i);
        table.push_back(std::move(values));
    }
    return table;
}

// The digital filter of the tests' applications: 8000 Hz, pre-warped at
// the 1000 Hz that apply_typed() sets.
constexpr sorvane::DigitalDesign applied_design{8000, 1000.0};

// The Bode table a fresh figure draws for `filter` applied as above.
std::vector<std::vector<double>> bode_table(const AnalogFilter& filter)
{
    sorvane::Figure figure;
    sorvane::draw_bode(figure, filter, 8000, applied_design);
    return table_of(figure);
}

// The same for the step and impulse responses.
std::vector<std::vector<double>> step_table(const AnalogFilter& filter)
{
    sorvane::Figure figure;
    sorvane::draw_step_impulse(figure, filter, applied_design);
    return table_of(figure);
}

void move_to(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(QPointF(pos)), Qt::NoButton,
                      Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

class PoleZeroTabTest : public sorvane::testing::WindowTest {
    Q_OBJECT

private:
    sorvane::PoleZeroPlot* plot() { return window_part<sorvane::PoleZeroTab>(*window_).plot(); }
    QString numerator_box() { return child<QPlainTextEdit>("numerator_entry")->toPlainText(); }
    QString denominator_box() { return child<QPlainTextEdit>("denominator_entry")->toPlainText(); }

    void apply_typed(const QString& num, const QString& den, const QString& design = QStringLiteral("1000"))
    {
        child<QPlainTextEdit>("numerator_entry")->setPlainText(num);
        child<QPlainTextEdit>("denominator_entry")->setPlainText(den);
        child<QLineEdit>("design_freq")->setText(design);
        QTest::mouseClick(child<QPushButton>("apply_filter_button"), Qt::LeftButton);
        QVERIFY(sorvane::testing::wait_for_work(*window_));
    }

    // Half a second of two tones at 8000 Hz.
    void load_recording()
    {
        std::vector<float> samples(4000);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double t = static_cast<double>(n) / 8000.0;
            samples[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t) +
                                            0.3 * std::sin(2 * std::numbers::pi * 2000 * t));
        }
        const auto path = dir_->file("tones.wav");
        sorvane::write_wav16(path, 8000, samples);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().working_signal);
        dialogs_->shown.clear();
    }

    void show_tab()
    {
        auto* tabs = child<QTabWidget>("tabs");
        tabs->setCurrentWidget(&window_part<sorvane::PoleZeroTab>(*window_));
        QApplication::processEvents();
        plot()->replot_now();
    }

    // Presses the upper pole of the first pole group and drags it by `by`
    // pixels in two moves; released unless told otherwise.
    void drag_pole(QPoint by, bool release = true, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* s = plot()->s_plane();
        const QPoint press = plot()->root_pixel({RootKind::pole, 0}).toPoint();
        QTest::mousePress(s, Qt::LeftButton, modifiers, press);
        move_to(s, press + by / 2, modifiers);
        move_to(s, press + by, modifiers);
        if (release) {
            QTest::mouseRelease(s, Qt::LeftButton, modifiers, press + by);
            QVERIFY(sorvane::testing::wait_for_work(*window_));
        }
    }

    // The session's result is the working signal through its H, exactly.
    void expect_result_of(const AnalogFilter& h)
    {
        const sorvane::SessionState& s = window_->session().state();
        QVERIFY(s.current_filter);
        QCOMPARE(s.current_filter->num, h.num);
        QCOMPARE(s.current_filter->den, h.den);
        QVERIFY(s.filtered_audio);
        const sorvane::SampleBuffer again =
            sorvane::apply_filter(h, *s.working_signal, *s.sample_rate, s.design_freq_hz);
        QVERIFY(*s.filtered_audio == *again);
    }

private slots:
    // The tab sits after the plot tabs and before the analysis tab, which
    // still unlocks in its own place.
    void tabOrder()
    {
        auto* tabs = child<QTabWidget>("tabs");
        const int mine = tabs->indexOf(&window_part<sorvane::PoleZeroTab>(*window_));
        // "&&" is a literal ampersand, not a mnemonic.
        QCOMPARE(tabs->tabText(mine), QStringLiteral("Poles && Zeros"));
        QCOMPARE(tabs->indexOf(window_part<sorvane::AnalysisTab>(*window_).lock_page()), mine + 1);
        QCOMPARE(mine, tabs->count() - 2);
        QVERIFY(tabs->indexOf(&window_part<sorvane::BodeTab>(*window_)) < mine);
        window_part<sorvane::AnalysisTab>(*window_).unlock_analysis_tab();
        QCOMPARE(tabs->indexOf(window_part<sorvane::AnalysisTab>(*window_).lock_page()), -1);
        QCOMPARE(tabs->indexOf(&window_part<sorvane::PoleZeroTab>(*window_)), mine);
        QCOMPARE(tabs->indexOf(&window_part<sorvane::AnalysisTab>(*window_)), mine + 1);
    }

    void dragFollowsLiveThenReleaseApplies()
    {
        load_recording();
        apply_typed(QStringLiteral("[1]"), QStringLiteral("[1, 1000, 40000000]"));
        const sorvane::SessionState& s = window_->session().state();
        const AnalogFilter typed = *s.current_filter;
        const sorvane::SampleBuffer typed_result = s.filtered_audio;
        show_tab();
        QCOMPARE(plot()->filter().den, typed.den);

        auto* bode = window_part<sorvane::BodeTab>(*window_).figure();
        drag_pole(QPoint(-30, -25), false);
        const AnalogFilter dragged = plot()->filter();
        QVERIFY(dragged.den != typed.den);
        QCOMPARE(dragged.den.back(), typed.den.back());  // H(0) kept
        // Mid-drag: boxes and Bode plot show the dragged H, the recording is
        // not filtered yet.
        QCOMPARE(numerator_box(), QStringLiteral("[1]"));
        QCOMPARE(denominator_box(), QString::fromStdString(sorvane::coefficients_text(dragged.den)));
        // The Bode and step figures hidden behind this tab draw the dragged H
        // when shown.
        auto* tabs = child<QTabWidget>("tabs");
        tabs->setCurrentWidget(&window_part<sorvane::BodeTab>(*window_));
        QCOMPARE(table_of(*bode), bode_table(dragged));
        QVERIFY(table_of(*bode) != bode_table(typed));
        tabs->setCurrentWidget(&window_part<sorvane::StepImpulseTab>(*window_));
        auto* step = window_part<sorvane::StepImpulseTab>(*window_).figure();
        QCOMPARE(table_of(*step), step_table(dragged));
        QVERIFY(table_of(*step) != step_table(typed));
        show_tab();
        QCOMPARE(s.current_filter->den, typed.den);
        QCOMPARE(s.filtered_audio, typed_result);

        QWidget* sp = plot()->s_plane();
        const QPoint end = plot()->root_pixel({RootKind::pole, 0}).toPoint();
        QTest::mouseRelease(sp, Qt::LeftButton, {}, end);
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        expect_result_of(plot()->filter());
        QCOMPARE(QString::fromStdString(s.applied_design.denominator_text), denominator_box());
        QVERIFY(s.applied_design.design_freq_text == "1000");
        QCOMPARE(window_->status_text(), QStringLiteral("Custom filter applied successfully!"));
        QCOMPARE(table_of(*bode), bode_table(plot()->filter()));
        QVERIFY(dialogs_->messages().empty());
    }

    void undoAndRedoRestoreBoxesAndResult()
    {
        load_recording();
        apply_typed(QStringLiteral("[1]"), QStringLiteral("[1, 1000, 40000000]"));
        const AnalogFilter typed = *window_->session().state().current_filter;
        const QString typed_den = denominator_box();
        show_tab();
        // One step: back to no H at all.
        QCOMPARE(QString::fromStdString(window_->session().undo_description()), QStringLiteral("Undo apply filter"));
        drag_pole(QPoint(-20, -20));
        const AnalogFilter dragged = plot()->filter();
        const QString dragged_den = denominator_box();
        const QString dragged_num = child<QPlainTextEdit>("numerator_entry")->toPlainText();
        QVERIFY(dragged_den != typed_den);
        QVERIFY(window_part<sorvane::PoleZeroTab>(*window_).undo_button()->isEnabled());

        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        plot()->setFocus();
        QTest::keyClick(window_->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(denominator_box(), typed_den);
        expect_result_of(typed);
        QCOMPARE(plot()->filter().den, typed.den);
        QCOMPARE(table_of(*window_part<sorvane::BodeTab>(*window_).figure()), bode_table(typed));
        QVERIFY2(window_->status_text().startsWith(QStringLiteral("Undid H(s) = ") + dragged_num + " / " + dragged_den),
                 qPrintable(window_->status_text()));
        QVERIFY(window_part<sorvane::PoleZeroTab>(*window_).redo_button()->isEnabled());

        QTest::keyClick(window_->windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(denominator_box(), dragged_den);
        expect_result_of(dragged);
        QCOMPARE(plot()->filter().den, dragged.den);
        QVERIFY(window_->status_text().startsWith(QStringLiteral("Redid H(s)")));

        // Nothing more to redo: the status says so and nothing changes.
        const sorvane::SampleBuffer result = window_->session().state().filtered_audio;
        QTest::mouseClick(window_part<sorvane::PoleZeroTab>(*window_).redo_button(), Qt::LeftButton);
        QCOMPARE(window_->session().state().filtered_audio, result);
        QVERIFY(dialogs_->messages().empty());
    }

    // In a coefficient box Ctrl+Z undoes typing; H stays applied.
    void textBoxKeepsItsOwnUndo()
    {
        load_recording();
        apply_typed(QStringLiteral("[1]"), QStringLiteral("[1, 1]"));
        apply_typed(QStringLiteral("[1]"), QStringLiteral("[1, 2]"));
        const sorvane::SampleBuffer result = window_->session().state().filtered_audio;
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        auto* box = child<QPlainTextEdit>("numerator_entry");
        box->setFocus();
        box->moveCursor(QTextCursor::End);
        QTest::keyClicks(box, QStringLiteral("x"));
        QCOMPARE(box->toPlainText(), QStringLiteral("[1]x"));
        QTest::keyClick(window_->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(box->toPlainText(), QStringLiteral("[1]"));
        QCOMPARE(window_->session().state().filtered_audio, result);
        QVERIFY(window_->session().can_undo());
    }

    // A drag into the right half-plane is refused like any unstable H,
    // whether it grows slowly (just right of the axis) or overflows within
    // the recording: the filter's message, and the applied H stays.
    void dragIntoUnstableHalfPlane()
    {
        load_recording();
        apply_typed(QStringLiteral("[1]"), QStringLiteral("[1, 1000, 40000000]"));
        const AnalogFilter typed = *window_->session().state().current_filter;
        show_tab();
        const auto axis_x = [this] { return static_cast<int>(plot()->s_plane()->xAxis->coordToPixel(0.0)); };
        drag_pole(QPoint(axis_x() + 2 - plot()->root_pixel({RootKind::pole, 0}).toPoint().x(), 0));
        auto messages = dialogs_->messages();
        QCOMPARE(messages.size(), std::size_t{1});
        QVERIFY2(messages[0].text.contains(QStringLiteral("H(s) is unstable")), qPrintable(messages[0].text));
        expect_result_of(typed);
        QCOMPARE(plot()->filter().den, typed.den);

        drag_pole(QPoint(axis_x() + 60 - plot()->root_pixel({RootKind::pole, 0}).toPoint().x(), 0));
        messages = dialogs_->messages();
        QCOMPARE(messages.size(), std::size_t{2});
        QVERIFY2(messages[1].text.contains(QStringLiteral("H(s) is unstable")), qPrintable(messages[1].text));
        expect_result_of(typed);
        QCOMPARE(plot()->filter().den, typed.den);
    }

    // A release whose application fails shows the apply error, keeps the
    // texts in the boxes and puts the planes, the Bode plot and the step
    // and impulse responses back on the applied H.
    void failedReleaseChangesNothingApplied()
    {
        load_recording();
        apply_typed(QStringLiteral("[1]"), QStringLiteral("[1, 1000, 40000000]"));
        const AnalogFilter typed = *window_->session().state().current_filter;
        const sorvane::SampleBuffer result = window_->session().state().filtered_audio;
        show_tab();
        child<QLineEdit>("design_freq")->setText(QStringLiteral("5000"));   // beyond 4 kHz
        drag_pole(QPoint(-30, -25));
        const auto messages = dialogs_->messages();
        QCOMPARE(messages.size(), std::size_t{1});
        QCOMPARE(messages[0].kind, QStringLiteral("error"));
        QVERIFY(messages[0].text.startsWith(QStringLiteral("Filter application failed: ")));
        QCOMPARE(window_->status_text(), QStringLiteral("Error applying filter"));
        QCOMPARE(window_->session().state().filtered_audio, result);
        QCOMPARE(plot()->filter().den, typed.den);
        QCOMPARE(table_of(*window_part<sorvane::BodeTab>(*window_).figure()), bode_table(typed));
        QCOMPARE(table_of(*window_part<sorvane::StepImpulseTab>(*window_).figure()), step_table(typed));
        QVERIFY(denominator_box() != QString::fromStdString(sorvane::coefficients_text(typed.den)));
        // The failed release took no step: one undo goes back before the H typed.
        window_->controller().undo_action()->trigger();
        QVERIFY(!window_->session().state().current_filter);
        QVERIFY(!window_->session().can_undo());
    }

    // Setting a root's value goes through the dialog seam and applies.
    void exactValueThroughDialogs()
    {
        load_recording();
        apply_typed(QStringLiteral("[1]"), QStringLiteral("[1, 1000, 40000000]"));
        show_tab();
        dialogs_->root_answers.push_back(Complex{-1000.0, 3000.0});
        plot()->select(sorvane::RootRef{RootKind::pole, 0});
        plot()->set_selected_value();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(dialogs_->shown.back().kind, QStringLiteral("root"));
        // The pair at -1000 ± 3000j with H(0) kept: 4 (s² + 2000 s + 10⁷),
        // written monic: 0.25 / (s² + 2000 s + 10⁷).
        QCOMPARE(denominator_box(), QStringLiteral("[1, 2000, 10000000]"));
        QCOMPARE(child<QPlainTextEdit>("numerator_entry")->toPlainText(), QStringLiteral("[0.25]"));
        expect_result_of(AnalogFilter{{0.25}, {1, 2000, 1e7}});
        // A cancelled prompt changes nothing.
        plot()->select(sorvane::RootRef{RootKind::pole, 0});
        plot()->set_selected_value();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(!window_->session().can_redo());
        QCOMPARE(plot()->filter().den, (std::vector<double>{1, 2000, 1e7}));
    }
};

QTEST_MAIN(PoleZeroTabTest)
#include "test_pole_zero_tab.moc"
