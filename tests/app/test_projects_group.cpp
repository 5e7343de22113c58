/*
 * Drives the main window through a scripted dialog object and checks what the user would see when
 * designs are kept and compared, projects saved and opened, and coefficients exported. Each test
 * clears the stored settings, loads a generated recording where it needs one, types coefficients
 * into the boxes and waits for the work to end before it reads the session. Paths for file dialogs
 * are queued in the dialog object before the menu call that asks for them, and messages are read
 * back from the same object. Checks then compare the session, the widgets, the curves on the
 * figures and the files on disk.
 */
#include "app/window_parts.h"
#include "app/player.h"
#include "app/main_window.h"
#include "app/number_spin_box.h"
#include "app/panels/bode_tab.h"
#include "app/panels/designs_panel.h"
#include "app/panels/spectrum_tab.h"
#include "app/project_menu.h"
#include "media/wav_writer.h"
#include "session/project.h"
#include "dsp/coefficient_export.h"
#include "dsp/sos.h"
#include "figures/curve.h"
#include "figures/figure.h"
#include "recording_dialogs.h"
#include "window_test.h"
#include "support/wav_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

namespace {

QString qpath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Binary mode keeps line endings as they are on disk, so an exported file can be compared byte for
// byte with the expected text.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Names of the curves a figure draws, in drawing order.
QStringList curve_names(sorvane::Figure& figure)
{
    // A name drawn several times stays in the list several times, so count() tells how many curves
    // carry it. The positions match the figure's plottable indexes, which lets a test turn
    // indexOf() of a name back into the curve itself.
    QStringList names;
    for (int i = 0; i < figure.plottableCount(); ++i)
        names << figure.plottable(i)->name();
    return names;
}

// Names in the figure's legend.
QStringList legend_names(sorvane::Figure& figure)
{
    // elements(true) descends into nested layouts, where a legend sits inside its axis rect. The
    // casts pass over every element that is not a legend and every item that does not stand for a
    // curve.
    QStringList names;
    for (QCPLayoutElement* element : figure.plotLayout()->elements(true))
        if (auto* legend = qobject_cast<QCPLegend*>(element))
            for (int i = 0; i < legend->itemCount(); ++i)
                if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i)))
                    names << item->plottable()->name();
    return names;
}

}  // namespace

// The private helpers bring the window to a known state, and the slots below hold the checks. A
// QVERIFY that fails inside a helper leaves only that helper, so the calling test runs on with the
// failure already recorded.
class ProjectsGroupTest : public sorvane::testing::WindowTest {
    Q_OBJECT

private:
    // Only fills the boxes; the session's applied design stays as it is until the apply button is
    // clicked.
    void set_boxes(const QString& num, const QString& den, const QString& design)
    {
        child<QPlainTextEdit>(QStringLiteral("numerator_entry"))->setPlainText(num);
        child<QPlainTextEdit>(QStringLiteral("denominator_entry"))->setPlainText(den);
        child<QLineEdit>(QStringLiteral("design_freq"))->setText(design);
    }

    // Applies a design the way a user does and waits until the work is done. A recording must be
    // loaded first, because the last check demands a filtered result.
    void apply(const QString& num, const QString& den, const QString& design)
    {
        set_boxes(num, den, design);
        child<QPushButton>(QStringLiteral("apply_filter_button"))->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().filtered_audio);
    }

    // Half a second of two tones at 8000 Hz, with a level of its own so that
    // two recordings differ.
    std::filesystem::path write_recording(const char* name, double level = 0.5)
    {
        // 4000 samples at 8000 Hz last 0.5 s. Both tones lie below the 4000 Hz limit of that rate,
        // and with the default level the peak is at most 0.5 + 0.3 = 0.8, inside full scale for
        // the 16-bit file.
        std::vector<float> samples(4000);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double t = static_cast<double>(n) / 8000.0;
            samples[n] = static_cast<float>(level * std::sin(2 * std::numbers::pi * 440 * t) +
                                            0.3 * std::sin(2 * std::numbers::pi * 2000 * t));
        }
        const auto path = dir_->file(name);
        sorvane::write_wav16(path, 8000, samples);
        return path;
    }

    // The list of shown dialogs is emptied at the end, so a test that counts messages afterwards
    // starts from zero.
    void load_recording()
    {
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(qpath(write_recording("tones.wav")));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().has_recording());
        dialogs_->shown.clear();
    }

    // Two designs applied and kept, the second one current.
    void keep_two_designs()
    {
        // The designs are 1 / (s + 1000), a low-pass, and s / (s + 3000), a high-pass, so their
        // results and curves differ clearly. Each must be applied before its click on the keep
        // button, since that button keeps the design in force. Callers rely on the order: index 0
        // is the low-pass, index 1 the high-pass.
        load_recording();
        apply(QStringLiteral("[1]"), QStringLiteral("[1, 1000]"), QStringLiteral("500"));
        child<QPushButton>(QStringLiteral("keep_design_button"))->click();
        apply(QStringLiteral("[1, 0]"), QStringLiteral("[1, 3000]"), QStringLiteral("1000"));
        child<QPushButton>(QStringLiteral("keep_design_button"))->click();
        QCOMPARE(window_->session().kept_designs().size(), std::size_t{2});
    }

    // The whole visible state of the window that a project holds.
    struct Visible {
        // The samples are held by value, so a snapshot can still be compared after the window it
        // came from is destroyed. The defaulted comparison covers every member, so a member added
        // here becomes part of each equality check.
        QString numerator, denominator, design_freq, duration;
        bool snr_mode;
        QString snr_text, amplitude_text;
        sorvane::Samples working, filtered;
        std::vector<std::string> kept;
        friend bool operator==(const Visible&, const Visible&) = default;
    };
    Visible visible()
    {
        const auto& s = window_->session().state();
        // The initialisers follow the member order of Visible, so the two must be changed
        // together. Without a recording or an applied filter the sample members are left empty
        // instead of reading through an empty buffer.
        Visible v{child<QPlainTextEdit>(QStringLiteral("numerator_entry"))->toPlainText(),
                  child<QPlainTextEdit>(QStringLiteral("denominator_entry"))->toPlainText(),
                  child<QLineEdit>(QStringLiteral("design_freq"))->text(),
                  QString::fromStdString(window_->controller().player().choices().duration_text),
                  child<QRadioButton>(QStringLiteral("noise_type_snr"))->isChecked(),
                  child<sorvane::NumberSpinBox>(QStringLiteral("snr_var"))->value_text(),
                  child<sorvane::NumberSpinBox>(QStringLiteral("amplitude_var"))->value_text(),
                  s.working_signal ? *s.working_signal : sorvane::Samples{},
                  s.filtered_audio ? *s.filtered_audio : sorvane::Samples{},
                  {}};
        // Each kept design becomes one string, such as "H1=[1]/[1, 1000]", so a change of name,
        // coefficients or order shows up. Its design frequency and its samples are not part of the
        // string.
        for (const auto& k : window_->session().kept_designs())
            v.kept.push_back(k.name + "=" + k.design.numerator_text + "/" + k.design.denominator_text);
        return v;
    }

private slots:
    // Runs before every test. The recent projects outlive a window, so entries from an earlier
    // test would otherwise still be listed. The settings are cleared before the base class sets
    // up, and the base version has to be called by hand because this slot hides it.
    void init()
    {
        QSettings().clear();
        WindowTest::init();
    }

    // One walk through the life of kept designs. The steps build on each other: the rename works
    // on row 0, the restore expects the new name there, and the removal then takes row 1.
    void keptDesignsAreDrawnKeptRenamedRestoredAndRemoved()
    {
        keep_two_designs();
        QVERIFY(dialogs_->messages().empty());
        QCOMPARE(window_->status_text(), QStringLiteral("Kept design H2 for comparison."));
        QCOMPARE(child<QLineEdit>(QStringLiteral("kept_design_name_0"))->text(), QStringLiteral("H1"));
        QCOMPARE(child<QLineEdit>(QStringLiteral("kept_design_name_1"))->text(), QStringLiteral("H2"));

        // Both kept designs on both figures, each named in the legend.
        sorvane::Figure& bode = *window_part<sorvane::BodeTab>(*window_).figure();
        sorvane::Figure& spectrum = *window_part<sorvane::SpectrumTab>(*window_).figure();
        // The Bode figure draws each design twice, while the spectrum below has one curve for
        // each, hence the counts of 2 and 1.
        QCOMPARE(curve_names(bode).count(QStringLiteral("H1")), 2);   // magnitude and phase
        QCOMPARE(curve_names(bode).count(QStringLiteral("H2")), 2);
        QVERIFY(legend_names(bode).contains(QStringLiteral("H1")));
        QVERIFY(legend_names(bode).contains(QStringLiteral("H2")));
        QCOMPARE(curve_names(spectrum).count(QStringLiteral("H1")), 1);
        QVERIFY(legend_names(spectrum).contains(QStringLiteral("H2")));
        // The spectrum of H1 is that of its own result, not of the current one.
        auto* h1_curve = spectrum.plottable(static_cast<int>(curve_names(spectrum).indexOf(QStringLiteral("H1"))));
        auto* filtered_curve =
            spectrum.plottable(static_cast<int>(curve_names(spectrum).indexOf(QStringLiteral("Filtered Audio"))));
        bool found = false;
        // Both curves come from the same recording, so different value ranges show that H1 is
        // drawn from its own filtered samples. If it were drawn from the current result, the two
        // ranges would be equal.
        QVERIFY(h1_curve->getValueRange(found) != filtered_curve->getValueRange(found));
        // In the true-gain view each kept result is moved back by its own
        // output scaling, as the current one is.
        child<QCheckBox>(QStringLiteral("true_gain_toggle"))->setChecked(true);
        // Looks the curve up by name at each call, so no pointer is held while the toggle changes
        // the figure. The name must be on the figure, since indexOf() gives -1 for a missing one.
        const auto offset_of = [&](const QString& name) {
            return dynamic_cast<sorvane::Curve*>(spectrum.plottable(static_cast<int>(curve_names(spectrum).indexOf(name))))
                ->value_offset();
        };
        const auto& kept = window_->session().kept_designs();
        // Makes sure that the next checks mean something: a logarithm above 0.01 in size is an
        // offset of more than 0.2 dB, which cannot be mistaken for the zero of the normal view.
        QVERIFY(std::abs(std::log10(kept[0].output_scale)) > 0.01);
        // The offset undoes the scaling in decibels. A result scaled by 0.5 has a logarithm of
        // about -0.301, so its curve is moved by about +6.02 dB; one scaled by 2 is moved by about
        // -6.02 dB.
        QCOMPARE(offset_of(QStringLiteral("H1")), -20.0 * std::log10(kept[0].output_scale));
        QCOMPARE(offset_of(QStringLiteral("H2")), -20.0 * std::log10(kept[1].output_scale));
        child<QCheckBox>(QStringLiteral("true_gain_toggle"))->setChecked(false);
        // QCOMPARE allows doubles a relative tolerance, which shrinks to nothing at zero, so the
        // offset has to return to exactly 0.
        QCOMPARE(offset_of(QStringLiteral("H1")), 0.0);

        // Rename in place; a clashing name is refused and the box shows the old one.
        QTest::qWait(0);   // the rows show
        auto* name0 = child<QLineEdit>(QStringLiteral("kept_design_name_0"));
        // Selecting the old text first makes the typed keys replace it instead of adding to it.
        name0->selectAll();
        QTest::keyClicks(name0, QStringLiteral("  low pass  "));
        // Return commits the edit. The spaces typed around the name are dropped, so the stored
        // name is "low pass".
        QTest::keyClick(name0, Qt::Key_Return);
        QCOMPARE(window_->session().kept_designs()[0].name, std::string("low pass"));
        QVERIFY(legend_names(bode).contains(QStringLiteral("low pass")));
        QVERIFY(!legend_names(bode).contains(QStringLiteral("H1")));
        QTest::qWait(0);   // the old rows go
        // The rows are rebuilt after a rename, so the box must be found again; the earlier pointer
        // belongs to a row that is gone.
        name0 = child<QLineEdit>(QStringLiteral("kept_design_name_0"));
        name0->selectAll();
        QTest::keyClicks(name0, QStringLiteral("H2"));
        QTest::keyClick(name0, Qt::Key_Return);
        QCOMPARE(window_->session().kept_designs()[0].name, std::string("low pass"));
        // No message had been shown until here, so the count of one belongs to the refused name
        // alone.
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QCOMPARE(dialogs_->messages()[0].kind, QStringLiteral("error"));
        QVERIFY(dialogs_->messages()[0].text.startsWith(QStringLiteral("Could not rename design: ")));
        QTest::qWait(0);
        QCOMPARE(child<QLineEdit>(QStringLiteral("kept_design_name_0"))->text(), QStringLiteral("low pass"));

        // Restore brings back the first design's texts, boxes and result.
        const sorvane::SampleBuffer kept_result = window_->session().kept_designs()[0].filtered_audio;
        // Design H2 is the one in force here, so the texts and the result checked next can only
        // come from the restore.
        child<QPushButton>(QStringLiteral("restore_design_0"))->click();
        QCOMPARE(child<QPlainTextEdit>(QStringLiteral("denominator_entry"))->toPlainText(),
                 QStringLiteral("[1, 1000]"));
        QCOMPARE(child<QLineEdit>(QStringLiteral("design_freq"))->text(), QStringLiteral("500"));
        // Dereferencing both buffers compares the samples themselves, not whether the two are the
        // same object.
        QCOMPARE(*window_->session().state().filtered_audio, *kept_result);
        QCOMPARE(window_->status_text(), QStringLiteral("Restored design low pass."));

        // Remove takes it off the plots and the list.
        QTest::qWait(0);
        // Row 1 is H2. Once it is removed a single row remains, so after the event loop has run no
        // box numbered 1 may be found.
        child<QPushButton>(QStringLiteral("remove_design_1"))->click();
        QCOMPARE(window_->session().kept_designs().size(), std::size_t{1});
        QVERIFY(!curve_names(bode).contains(QStringLiteral("H2")));
        QVERIFY(!curve_names(spectrum).contains(QStringLiteral("H2")));
        QTest::qWait(0);
        QVERIFY(!child<QLineEdit>(QStringLiteral("kept_design_name_1")));
    }

    // Goes through the refusals in the order a user can meet them: no recording, a recording
    // without an applied filter, then a full list.
    void keepNeedsAnAppliedDesignAndStopsAtEight()
    {
        child<QPushButton>(QStringLiteral("keep_design_button"))->click();
        QCOMPARE(dialogs_->messages().back().text, QStringLiteral("Please load an audio file first."));
        load_recording();
        child<QPushButton>(QStringLiteral("keep_design_button"))->click();
        QCOMPARE(dialogs_->messages().back().kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->messages().back().text, QStringLiteral("No applied design to keep. Apply a filter first."));
        QVERIFY(window_->session().kept_designs().empty());

        apply(QStringLiteral("[1]"), QStringLiteral("[1, 1000]"), QStringLiteral("500"));
        // The same applied design is kept again and again; equal designs are not merged, so each
        // call adds an entry until the limit is reached.
        for (std::size_t i = 0; i < sorvane::max_kept_designs; ++i)
            window_part<sorvane::DesignsPanel>(*window_).keep_design();
        QCOMPARE(window_->session().kept_designs().size(), sorvane::max_kept_designs);
        // Forgets what was shown so far, so that the one message counted below comes from the call
        // beyond the limit.
        dialogs_->shown.clear();
        window_part<sorvane::DesignsPanel>(*window_).keep_design();
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QCOMPARE(dialogs_->messages()[0].kind, QStringLiteral("warning"));
        QCOMPARE(window_->session().kept_designs().size(), sorvane::max_kept_designs);
        // Rows count from 0, so number 7 belongs to the eighth design.
        QVERIFY(child<QLineEdit>(QStringLiteral("kept_design_name_7")));
    }

    // Compares a snapshot taken before saving with one taken from a new window. The state is moved
    // away from the defaults first, so that a value the project failed to carry would show.
    void savedProjectOpensToTheSameWindow()
    {
        keep_two_designs();
        // Noise in amplitude mode, then the first design restored.
        child<QRadioButton>(QStringLiteral("noise_type_amplitude"))->click();
        child<sorvane::NumberSpinBox>(QStringLiteral("amplitude_var"))->set_value_text(QStringLiteral("-35"));
        child<QPushButton>(QStringLiteral("add_noise_button"))->click();
        // The noise changes the working signal in the background. Restoring or saving before it
        // ends would catch an unfinished state.
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        child<QPushButton>(QStringLiteral("restore_design_0"))->click();
        child<QLineEdit>(QStringLiteral("playback_duration"))->setText(QStringLiteral("2.5"));
        QVERIFY(dialogs_->messages().empty());
        // Taken after the last change and before saving, so it describes exactly what the project
        // file has to hold.
        const Visible saved = visible();

        const auto project = dir_->file("work.sorvane");
        // The save dialog takes its path from this queue, so the answer must be there before
        // save_project() is called.
        dialogs_->answers.push_back(qpath(project));
        window_part<sorvane::ProjectMenu>(*window_).save_project();
        QVERIFY(std::filesystem::exists(project));
        QCOMPARE(dialogs_->last_default_suffix, QStringLiteral("sorvane"));
        QCOMPARE(window_->status_text(), QStringLiteral("Project saved: work.sorvane"));

        // A fresh window opens it to the same boxes, noise draw, results and kept designs.
        window_.reset();
        // The first window is destroyed before this one opens, so whatever appears in it was read
        // from the file and not left over in memory.
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
        dialogs_->answers.push_back(qpath(project));
        window_part<sorvane::ProjectMenu>(*window_).open_project();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // The conditional guards the message text as well: an empty list has no element 0 to read,
        // even if the text is evaluated when the check holds.
        QVERIFY2(dialogs_->messages().empty(),
                 qPrintable(dialogs_->messages().empty() ? QString() : dialogs_->messages()[0].text));
        const Visible opened = visible();
        QCOMPARE(opened.numerator, saved.numerator);
        QCOMPARE(opened.denominator, saved.denominator);
        QCOMPARE(opened.design_freq, saved.design_freq);
        QCOMPARE(opened.duration, saved.duration);
        QCOMPARE(opened.snr_mode, false);
        // The level exactly as it was typed: the noise group's texts are the document's.
        QCOMPARE(opened.amplitude_text, QStringLiteral("-35"));
        // The samples must be equal exactly, not nearly. The noise therefore has to come back as
        // the same draw, since a new one of the same level would differ.
        QVERIFY(opened.working == saved.working);
        QVERIFY(opened.filtered == saved.filtered);
        QCOMPARE(opened.kept, saved.kept);
        // H2 is kept but is not the design in force, so its two curves show that opening also
        // redraws the kept designs.
        QCOMPARE(curve_names(*window_part<sorvane::BodeTab>(*window_).figure()).count(QStringLiteral("H2")), 2);
        QCOMPARE(window_->status_text(), QStringLiteral("Project opened: work.sorvane"));
    }

    // A good project file spoilt three ways.
    void badProjectChangesNothing_data()
    {
        // The first column picks the damage; the second is a piece of text the error message must
        // contain, so that it tells the user what is wrong with the file.
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("names");
        QTest::newRow("truncated") << QStringLiteral("truncate") << QStringLiteral("ends");
        QTest::newRow("newer") << QStringLiteral("newer") << QStringLiteral("newer");
        QTest::newRow("wrong type") << QStringLiteral("wrong type") << QStringLiteral("playback.duration");
    }

    void badProjectChangesNothing()
    {
        QFETCH(QString, spoil);
        QFETCH(QString, names);
        keep_two_designs();
        const auto path = dir_->file("bad.sorvane");
        // The text is made directly from the session, not saved through the menu. A menu save
        // would put a project on the recent list, which has to be empty at the end of this test.
        std::string content = sorvane::project_text(path, window_->session().to_project());
        // Replaces the first match only. The check for npos makes the test fail when the project
        // format changes and the text is no longer found, instead of opening an undamaged file. It
        // leaves just the lambda, not the test.
        const auto replace = [&content](const std::string& from, const std::string& to) {
            const auto at = content.find(from);
            QVERIFY(at != std::string::npos);
            content.replace(at, from.size(), to);
        };
        // Half the text breaks off in the middle of the document. Version 99 lies beyond the 2
        // that is written now. A bare 5 in place of the string "5.0" keeps the document readable
        // but gives the field the wrong type.
        if (spoil == QLatin1String("truncate"))
            content.resize(content.size() / 2);
        else if (spoil == QLatin1String("newer"))
            replace("\"format_version\": 2", "\"format_version\": 99");
        else
            replace("\"duration\": \"5.0\"", "\"duration\": 5");
        {
            // The enclosing block closes the stream, so the whole text is on disk before the
            // project is opened.
            std::ofstream out(path, std::ios::binary);
            out << content;
        }
        // The file still holds a duration of 5.0. With 4.0 in the box, an open that took over part
        // of the file before failing would change the snapshot.
        child<QLineEdit>(QStringLiteral("playback_duration"))->setText(QStringLiteral("4.0"));
        const Visible before = visible();
        const sorvane::SampleBuffer working = window_->session().state().working_signal;
        dialogs_->shown.clear();
        dialogs_->answers.push_back(qpath(path));
        window_part<sorvane::ProjectMenu>(*window_).open_project();
        QVERIFY(sorvane::testing::wait_for_work(*window_));

        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        const RecordingDialogs::Shown shown = dialogs_->messages()[0];
        QCOMPARE(shown.kind, QStringLiteral("error"));
        QCOMPARE(shown.title, QStringLiteral("Error"));
        QVERIFY2(shown.text.startsWith(QStringLiteral("Could not open project: ")), qPrintable(shown.text));
        QVERIFY2(shown.text.contains(QStringLiteral("bad.sorvane")), qPrintable(shown.text));
        QVERIFY2(shown.text.contains(names), qPrintable(shown.text));
        QCOMPARE(window_->status_text(), QStringLiteral("Error opening project"));
        QVERIFY(visible() == before);
        QCOMPARE(window_->session().state().working_signal, working);   // the very buffer
        QVERIFY(window_part<sorvane::ProjectMenu>(*window_).recent_projects().isEmpty());
    }

    // The project is saved first and its recording then overwritten under the same name. Opening
    // still succeeds and gives a filtered result, with a warning in place of an error.
    void changedRecordingWarnsAfterOpening()
    {
        load_recording();
        apply(QStringLiteral("[1]"), QStringLiteral("[1, 1000]"), QStringLiteral("500"));
        const auto project = dir_->file("work.sorvane");
        dialogs_->answers.push_back(qpath(project));
        window_part<sorvane::ProjectMenu>(*window_).save_project();
        write_recording("tones.wav", 0.25);   // the same name, other samples
        QVERIFY(window_part<sorvane::ProjectMenu>(*window_).open_project_path(qpath(project)));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QCOMPARE(dialogs_->messages()[0].kind, QStringLiteral("warning"));
        QVERIFY2(dialogs_->messages()[0].text.contains(QStringLiteral("changed")),
                 qPrintable(dialogs_->messages()[0].text));
        QVERIFY(window_->session().state().filtered_audio);
    }

    void recentProjectsListTheLatestFirst()
    {
        load_recording();
        // An empty list is shown as a single disabled entry, so the menu has one action even with
        // no projects.
        QCOMPARE(window_part<sorvane::ProjectMenu>(*window_).recent_menu()->actions().size(), 1);   // "No recent projects"
        QVERIFY(!window_part<sorvane::ProjectMenu>(*window_).recent_menu()->actions()[0]->isEnabled());
        std::vector<QString> paths;
        for (int i = 0; i < 10; ++i) {
            paths.push_back(qpath(dir_->file("p" + std::to_string(i) + ".sorvane")));
            dialogs_->answers.push_back(paths.back());
            window_part<sorvane::ProjectMenu>(*window_).save_project();
        }
        // Saving p3 again moves it to the top; the list keeps eight.
        dialogs_->answers.push_back(paths[3]);
        window_part<sorvane::ProjectMenu>(*window_).save_project();
        const QStringList recent = window_part<sorvane::ProjectMenu>(*window_).recent_projects();
        QCOMPARE(recent.size(), sorvane::ProjectMenu::max_recent);
        // After ten saves the list runs from p9 down to p2, with p1 and p0 pushed out. Saving p3
        // again takes it from its place and puts it in front, so nothing more is lost and p2 stays
        // last.
        QCOMPARE(recent, (QStringList{paths[3], paths[9], paths[8], paths[7], paths[6], paths[5], paths[4],
                                      paths[2]}));
        const QList<QAction*> actions = window_part<sorvane::ProjectMenu>(*window_).recent_menu()->actions();
        QCOMPARE(actions.size(), 8);
        // Entries are numbered from 1 and the ampersand makes the digit a keyboard mnemonic, so
        // index 1 reads "&2".
        QCOMPARE(actions[1]->text(), QStringLiteral("&2 p9.sorvane"));

        // The list outlives the window, and an entry opens its project.
        window_.reset();
        // The settings are cleared once for each test, not for each window, so the second window
        // finds the list the first one stored.
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
        QCOMPARE(window_part<sorvane::ProjectMenu>(*window_).recent_projects(), recent);
        window_part<sorvane::ProjectMenu>(*window_).recent_menu()->actions()[2]->trigger();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().has_recording());
        QCOMPARE(window_->status_text(), QStringLiteral("Project opened: p8.sorvane"));
        // Index 2 was p8. Opening a project moves it to the front, just as saving does.
        QCOMPARE(window_part<sorvane::ProjectMenu>(*window_).recent_projects().front(), paths[8]);
    }

    void exportWritesEachFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::newRow("python") << QStringLiteral("h.py") << int(sorvane::CoefficientFormat::python);
        QTest::newRow("matlab") << QStringLiteral("h.m") << int(sorvane::CoefficientFormat::matlab);
        // The capital ending shows that the format is recognised whatever the case of the letters.
        QTest::newRow("c") << QStringLiteral("h.H") << int(sorvane::CoefficientFormat::c);
    }

    // The expected text is built with the program's own design and export functions, so this
    // checks that the menu passes on the right filter, rate, design frequency and format, not the
    // numbers themselves.
    void exportWritesEachFormat()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        load_recording();
        // H is s / (s² + 700 s + 4·10⁶), a band-pass, with a coefficient typed in exponent form.
        // The 300 typed here must match the 300.0 given to the expected export below.
        apply(QStringLiteral("[1, 0]"), QStringLiteral("[1, 700, 4e6]"), QStringLiteral("300"));
        const auto path = dir_->file(name.toStdString());
        dialogs_->answers.push_back(qpath(path));
        window_part<sorvane::ProjectMenu>(*window_).export_coefficients();
        QVERIFY(dialogs_->messages().empty());
        // The suggestion ends in .py for each of the formats; the ending of the chosen path
        // decides what is written.
        QCOMPARE(dialogs_->last_suggested_path, qpath(dir_->file("tones_filter.py")));
        const auto& s = window_->session().state();
        const std::string expected = sorvane::export_coefficients(
            static_cast<sorvane::CoefficientFormat>(format), *s.current_filter,
            sorvane::design_sos(*s.current_filter, 8000, 300.0), 8000, 300.0);
        QCOMPARE(read_text(path), expected);
        QCOMPARE(window_->status_text(), QStringLiteral("Coefficients exported to ") + name);
    }

    void exportRefusesWithoutFilterOrKnownEnding()
    {
        window_part<sorvane::ProjectMenu>(*window_).export_coefficients();
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QCOMPARE(dialogs_->messages()[0].kind, QStringLiteral("warning"));
        // The list of shown dialogs holds file prompts as well as messages. One entry in all means
        // the warning came before any path was asked for.
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});   // no file dialog

        load_recording();
        apply(QStringLiteral("[1]"), QStringLiteral("[1, 1000]"), QStringLiteral("500"));
        const auto path = dir_->file("h.txt");
        dialogs_->answers.push_back(qpath(path));
        window_part<sorvane::ProjectMenu>(*window_).export_coefficients();
        // Loading the recording emptied the list, so this is again a count from zero and the
        // earlier warning is not in it.
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QCOMPARE(dialogs_->messages()[0].kind, QStringLiteral("error"));
        QVERIFY2(dialogs_->messages()[0].text.contains(QStringLiteral(".py (Python), .m (MATLAB) or .h (C header)")),
                 qPrintable(dialogs_->messages()[0].text));
        QVERIFY(!std::filesystem::exists(path));
    }

    // Suggested names are built from the recording's folder and its name without the ending:
    // tones.wav leads to tones_filtered.wav and tones.sorvane.
    void saveDialogsSuggestNamesBesideTheRecording()
    {
        // Without a recording nothing is suggested.
        window_part<sorvane::ProjectMenu>(*window_).save_project();
        QCOMPARE(dialogs_->last_suggested_path, QString());

        load_recording();
        apply(QStringLiteral("[1]"), QStringLiteral("[1, 1000]"), QStringLiteral("500"));
        window_part<sorvane::ExportPanel>(*window_).save_filtered_audio();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(dialogs_->last_suggested_path, qpath(dir_->file("tones_filtered.wav")));
        window_part<sorvane::ProjectMenu>(*window_).save_project();
        QCOMPARE(dialogs_->last_suggested_path, qpath(dir_->file("tones.sorvane")));
    }

    void menuCarriesTheKeys()
    {
        QCOMPARE(window_part<sorvane::ProjectMenu>(*window_).open_action()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
        QCOMPARE(window_part<sorvane::ProjectMenu>(*window_).save_action()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
        QCOMPARE(window_part<sorvane::ProjectMenu>(*window_).export_action()->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
        // The project's keys are no other action's.
        const QKeySequence save_all_plots(QStringLiteral("Ctrl+Shift+S"));
        // Searches the whole tree of objects below the window, so actions owned by panels and
        // menus are covered too.
        for (QAction* action : window_->findChildren<QAction*>())
            QVERIFY(action->shortcut() != save_all_plots);
    }
};

// Supplies main() with an application object and runs the private slots as tests. The moc output
// is included below because the class is defined in this source file and not in a header.
QTEST_MAIN(ProjectsGroupTest)
#include "test_projects_group.moc"
#include "wait_for_work.h"
