// Design from a template in the window: the design fills the
// coefficient boxes and the design frequency and is applied; one undo
// brings back the H before it; the Bode plot draws the template, and its
// margins follow an H being dragged. Renders the window's Bode plot with the
// template to PNG when SORVANE_RENDER_DIR is set.
#include "app/main_window.h"
#include "app/panels/bode_tab.h"
#include "app/panels/design_dialog.h"
#include "app/panels/filter_design_panel.h"
#include "app/window_parts.h"
#include "dsp/pole_zero.h"
#include "figures/figure.h"
#include "figures/text_box.h"
#include "media/wav_writer.h"
#include "recording_dialogs.h"
#include "window_test.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <numbers>

namespace {

// The cast gives null for items of other kinds, so just the text boxes are collected, in item
// order.
QStringList box_texts(sorvane::Figure& figure)
{
    QStringList texts;
    for (int i = 0; i < figure.itemCount(); ++i)
        if (auto* box = dynamic_cast<sorvane::TextBox*>(figure.item(i)))
            texts << box->text();
    return texts;
}

// Returns the first box that begins with the template's heading, or an empty string when there is
// none. The drag case relies on the empty string to tell that the template is gone.
QString template_text(sorvane::Figure& figure)
{
    for (const QString& text : box_texts(figure))
        if (text.startsWith(QStringLiteral("Template, worst margin")))
            return text;
    return {};
}

}  // namespace

// window_, dir_ and child() come from WindowTest; the cases drive the window's own widgets through
// them and read the outcome from the session.
class DesignWindowTest : public sorvane::testing::WindowTest {
    Q_OBJECT

private:
    // Writes one second of a 440 Hz tone (8000 samples at 8000 Hz) and loads it by path, so no
    // file dialog has to be answered. Loading goes on after the call returns, hence the wait
    // before the state is read.
    void load_recording()
    {
        std::vector<float> samples(8000);
        for (std::size_t n = 0; n < samples.size(); ++n)
            samples[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / 8000.0));
        const auto path = dir_->file("tone.wav");
        sorvane::write_wav16(path, 8000, samples);
        sorvane::window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().working_signal);
    }

private slots:
    void designFillsTheBoxesAppliesAndUndoesInOneStep()
    {
        load_recording();
        // A first-order H applied by hand: the H before the design.
        child<QPlainTextEdit>("numerator_entry")->setPlainText("[1]");
        // 1/(s + 3000), with its corner at 3000 rad/s or about 477 Hz. It differs from the design
        // that follows, so the undo has something definite to bring back.
        child<QPlainTextEdit>("denominator_entry")->setPlainText("[1, 3000]");
        child<QPushButton>("apply_filter_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().current_filter);
        // A copy, since applying the design replaces the filter held in the state.
        const sorvane::AnalogFilter before = *window_->session().state().current_filter;
        // The click returns with the dialog open, so the test can go on to find it among the
        // window's children and fill it in.
        child<QPushButton>("design_from_template_button")->click();
        auto* dialog = window_->findChild<sorvane::DesignDialog*>("design_dialog");
        QVERIFY(dialog);
        dialog->findChild<QComboBox*>("design_family")->setCurrentIndex(static_cast<int>(sorvane::FilterFamily::chebyshev1));
        dialog->findChild<QLineEdit*>("design_pass")->setText("500");
        dialog->findChild<QLineEdit*>("design_stop")->setText("1000");
        QVERIFY(dialog->preview().result);
        // Copied before the button is pressed, so the window is compared with what the dialog was
        // showing at that moment.
        const sorvane::DesignResult expected = *dialog->preview().result;
        dialog->findChild<QPushButton*>("design_apply")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));

        QCOMPARE(child<QPlainTextEdit>("numerator_entry")->toPlainText().toStdString(), expected.numerator_text);
        QCOMPARE(child<QPlainTextEdit>("denominator_entry")->toPlainText().toStdString(), expected.denominator_text);
        // The design frequency takes the pass edge of 500 Hz, not the stop edge.
        QCOMPARE(child<QLineEdit>("design_freq")->text(), QStringLiteral("500"));
        const sorvane::SessionState& after = window_->session().state();
        QVERIFY(after.current_filter);
        // Exact equality: the filter in the session may not lose digits on its way from the
        // dialog.
        QVERIFY(after.current_filter->num == expected.filter.num && after.current_filter->den == expected.filter.den);
        QVERIFY(after.filtered_audio);

        auto& bode = sorvane::window_part<sorvane::BodeTab>(*window_);
        QVERIFY(template_text(*bode.figure()).contains(QStringLiteral("Applied filter: ")));

        // A single undo has to take back both the filter and the text in the boxes; a second step
        // for either would fail the checks below.
        window_->controller().undo();
        const sorvane::SessionState& undone = window_->session().state();
        QVERIFY(undone.current_filter);
        QVERIFY(undone.current_filter->num == before.num && undone.current_filter->den == before.den);
        QCOMPARE(child<QPlainTextEdit>("denominator_entry")->toPlainText(), QStringLiteral("[1, 3000]"));
    }

    void templateAndMarginsFollowADrag()
    {
        load_recording();
        child<QPushButton>("design_from_template_button")->click();
        auto* dialog = window_->findChild<sorvane::DesignDialog*>("design_dialog");
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>("design_pass")->setText("500");
        dialog->findChild<QLineEdit*>("design_stop")->setText("1500");
        dialog->findChild<QPushButton*>("design_apply")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        auto& bode = sorvane::window_part<sorvane::BodeTab>(*window_);
        // Kept as the reference for the whole drag: the text has to differ from it while the poles
        // move and equal it again afterwards.
        const QString met = template_text(*bode.figure());
        QVERIFY2(met.contains(QStringLiteral("✓")), qPrintable(met));
        const QByteArray dir = qgetenv("SORVANE_RENDER_DIR");
        if (!dir.isEmpty())
            bode.figure()->grab().save(QString::fromLocal8Bit(dir) + "/window_bode_template.png");

        // Dragging the poles to twice their frequency (what the planes send
        // while a root moves): the template stays and the margins follow.
        sorvane::AnalogFilter dragged = *window_->session().state().current_filter;
        // Coefficient i is multiplied by 2^i, which doubles each root: s + 3000 becomes s + 6000.
        // The numerator's last coefficient gets the same factor as the denominator's last, 2^n for
        // degree n, so the gain at 0 Hz stays as it was.
        for (std::size_t i = 0; i < dragged.den.size(); ++i)
            dragged.den[i] *= std::pow(2.0, static_cast<double>(i));
        dragged.num.back() *= std::pow(2.0, static_cast<double>(dragged.den.size() - 1));
        // With the poles doubled, the gain at the 1500 Hz stop edge is what it was at 750 Hz, too
        // little attenuation for the template, so a ✗ has to appear. The text is read straight
        // after the call, without a wait.
        window_->controller().preview(dragged);
        const QString moved = template_text(*bode.figure());
        QVERIFY2(!moved.isEmpty(), "the template went away during the drag");
        QVERIFY(moved != met);
        QVERIFY2(moved.contains(QStringLiteral("✗")), qPrintable(moved));
        // The drag ends without being applied, so the margins return to those of the filter still
        // in the session.
        window_->controller().end_preview();
        QCOMPARE(template_text(*bode.figure()), met);
    }
};

QTEST_MAIN(DesignWindowTest)
#include "test_design_window.moc"
