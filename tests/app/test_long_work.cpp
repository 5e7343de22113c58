// Long work in the window: loading, adding noise and applying H run in the
// background. Of two quick applications only the last is committed; Cancel
// at any moment leaves the document exactly as it was (state, kept designs,
// undo history); a control that would change the document meanwhile says so
// instead of queueing, and an edit made meanwhile is kept; closing the
// window while work runs leaves no thread behind. The window with its
// progress indicator is saved to PNG when SORVANE_RENDER_DIR is set.
#include "app/panels/audio_file_panel.h"
#include "app/panels/designs_panel.h"
#include "app/panels/export_panel.h"
#include "app/panels/noise_panel.h"
#include "app/panels/spectrum_tab.h"
#include "app/project_menu.h"
#include "app/window_parts.h"
#include "app/work_indicator.h"
#include "figures/figure.h"
#include "media/wav_writer.h"
#include "window_test.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using sorvane::BackgroundWork;
using sorvane::FilterDesign;
using sorvane::Session;
using sorvane::window_part;

namespace {

// An eighth-order Butterworth low-pass at 3000 rad/s: enough work per sample
// that applying it to the long recording takes a good while.
const FilterDesign kEighthOrder{"[6.561e+27]",
                                "[1, 15377.4, 118232619.4, 5.898410249e+11, 2.080738975e+15, 5.308569224e+18, "
                                "9.576842171e+21, 1.12101246e+25, 6.561e+27]",
                                "1.0"};
const FilterDesign kFirstOrder{"[1]", "[1, 500]", "1.0"};

// Everything of the document a change could touch, buffers by identity.
struct Snapshot {
    explicit Snapshot(const Session& s)
        : state(s.state()), kept(s.kept_designs()), undo(s.undo_description()), redo(s.redo_description()),
          revision(s.revision())
    {
    }
    sorvane::SessionState state;
    std::vector<sorvane::KeptDesign> kept;
    std::string undo;
    std::string redo;
    std::uint64_t revision;
};

// Empty when equal, else the first field that differs.
QString difference(const Snapshot& a, const Snapshot& b)
{
    const sorvane::SessionState& x = a.state;
    const sorvane::SessionState& y = b.state;
    const std::vector<std::pair<const char*, bool>> fields{
        {"recording_path", x.recording_path == y.recording_path},
        {"working_signal", x.working_signal == y.working_signal},
        {"clean_recording", x.clean_recording == y.clean_recording},
        {"filtered_audio", x.filtered_audio == y.filtered_audio},
        {"output_scale", x.output_scale == y.output_scale},
        {"sample_rate", x.sample_rate == y.sample_rate},
        {"current_filter", x.current_filter == y.current_filter},
        {"applied_design", x.applied_design == y.applied_design},
        {"typed_design", x.typed_design == y.typed_design},
        {"noise_inputs", x.noise_inputs == y.noise_inputs},
        {"playback", x.playback == y.playback},
        {"has_noise", x.has_noise == y.has_noise},
        {"noise_info", x.noise_info == y.noise_info},
        {"noise_seed", x.noise_seed == y.noise_seed},
        {"kept designs", a.kept.size() == b.kept.size()},
        {"undo", a.undo == b.undo},
        {"redo", a.redo == b.redo},
        {"revision", a.revision == b.revision},
    };
    for (const auto& [name, same] : fields)
        if (!same)
            return QString::fromLatin1(name);
    for (std::size_t i = 0; i < a.kept.size(); ++i)
        if (a.kept[i].name != b.kept[i].name || a.kept[i].design != b.kept[i].design ||
            a.kept[i].filtered_audio != b.kept[i].filtered_audio)
            return QStringLiteral("kept design %1").arg(i);
    return {};
}

// The threads of this process but Qt's pooled ones: Qt's own drawing may
// start those at any time, and they linger idle for half a minute.
int thread_count()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)")
            continue;
        ++count;
    }
    return count;
}

}  // namespace

class LongWorkTest : public sorvane::testing::WindowTest {
    Q_OBJECT

    sorvane::Controller& controller() { return window_->controller(); }
    const BackgroundWork& work() { return window_->controller().work(); }

    // Two tones; `seconds` at 48 kHz.
    std::filesystem::path write_recording(const char* name, double seconds)
    {
        const int rate = 48000;
        std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double t = static_cast<double>(n) / rate;
            samples[n] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t) +
                                            0.3 * std::sin(2 * std::numbers::pi * 3000 * t));
        }
        const auto path = dir_->file(name);
        sorvane::write_wav16(path, rate, samples);
        return path;
    }

    void load(const std::filesystem::path& path)
    {
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().has_recording());
    }

    // A long recording with a filter applied and one design kept, so that
    // every change has much to do and much to keep.
    void prepare_long_document(double seconds = 40.0)
    {
        load(write_recording("long.wav", seconds));
        QVERIFY(controller().apply_design(kFirstOrder));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        window_part<sorvane::DesignsPanel>(*window_).keep_design();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(window_->session().kept_designs().size(), std::size_t{1});
        dialogs_->shown.clear();
    }

private slots:
    void ofTwoQuickApplicationsOnlyTheLastIsCommitted()
    {
        load(write_recording("short.wav", 2.0));
        const std::string undo_before = window_->session().undo_description();
        QVERIFY(controller().apply_design(kEighthOrder));
        QVERIFY(controller().apply_design(kFirstOrder));   // supersedes the first, still running
        QVERIFY(sorvane::testing::wait_for_work(*window_));

        const sorvane::SessionState& s = window_->session().state();
        QCOMPARE(s.applied_design, kFirstOrder);
        QCOMPARE(s.typed_design, kFirstOrder);
        QVERIFY(s.filtered_audio);
        QCOMPARE(window_->status_text(), QStringLiteral("Custom filter applied successfully!"));
        QCOMPARE(child<QPlainTextEdit>("denominator_entry")->toPlainText(), QStringLiteral("[1, 500]"));
        // One step in the history: undo goes back to before both.
        QCOMPARE(window_->session().undo_description(), std::string("Undo apply filter"));
        controller().undo();
        QVERIFY(!window_->session().state().current_filter);
        QCOMPARE(window_->session().undo_description(), undo_before);
        QVERIFY(!window_->session().can_undo());
        QVERIFY(dialogs_->messages().empty());
    }

    void cancelAtAnyMomentLeavesTheDocumentAsItWas_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("load") << 0;
        QTest::newRow("add noise") << 1;
        QTest::newRow("apply H") << 2;
        QTest::newRow("preset") << 3;
        QTest::newRow("reset to original") << 4;
        QTest::newRow("keep design") << 5;
        QTest::newRow("undo") << 6;
        QTest::newRow("redo") << 7;
        QTest::newRow("restore design") << 8;
        QTest::newRow("open project") << 9;
    }

    void cancelAtAnyMomentLeavesTheDocumentAsItWas()
    {
        QFETCH(int, action);
        prepare_long_document();
        const auto other = write_recording("other.wav", 30.0);
        // Undoing or redoing the noise filters the kept design again.
        if (action == 4 || action == 6 || action == 7) {
            window_part<sorvane::NoisePanel>(*window_).add_noise();
            QVERIFY(sorvane::testing::wait_for_work(*window_));
        }
        if (action == 7) {
            controller().undo();
            QVERIFY(sorvane::testing::wait_for_work(*window_));
            QVERIFY(window_->session().can_redo());
        }
        const auto project = dir_->file("other.sorvane");
        if (action == 9) {
            sorvane::Session other_session;
            QVERIFY(other_session.load(other).ok());
            QVERIFY(other_session.apply_filter(kFirstOrder).ok());
            QVERIFY(other_session.save_project(project).ok());
        }
        const std::vector<std::function<void()>> start{
            [&] { window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(other.string())); },
            [&] { window_part<sorvane::NoisePanel>(*window_).add_noise(); },
            [&] { controller().apply_design(kEighthOrder); },
            [&] { controller().load_preset("bandstop"); },
            [&] { window_part<sorvane::NoisePanel>(*window_).reset_to_original(); },
            [&] { window_part<sorvane::DesignsPanel>(*window_).keep_design(); },
            [&] { controller().undo(); },
            [&] { controller().redo(); },
            [&] { window_part<sorvane::DesignsPanel>(*window_).restore_design(0); },
            [&] {
                window_part<sorvane::ProjectMenu>(*window_).open_project_path(QString::fromStdString(project.string()));
            },
        };
        std::mt19937 random(20261219u + static_cast<unsigned>(action));
        int cancelled = 0;
        for (int round = 0; round < 6; ++round) {
            const Snapshot before(window_->session());
            const QString texts_before = child<QPlainTextEdit>("denominator_entry")->toPlainText();
            start[static_cast<std::size_t>(action)]();
            QVERIFY(work().busy());
            // A moment between the start and well into the work.
            QTest::qWait(std::uniform_int_distribution<int>(0, 60)(random));
            if (!work().busy()) {
                // Done before the moment came: nothing to cancel. A step
                // of the history is taken back for the next round.
                if (action == 6 || action == 7) {
                    action == 6 ? controller().redo() : controller().undo();
                    QVERIFY(sorvane::testing::wait_for_work(*window_));
                }
                continue;
            }
            child<QPushButton>("work_cancel")->click();
            QVERIFY(!work().busy());
            const QString differs = difference(Snapshot(window_->session()), before);
            QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("round %1: %2 changed").arg(round).arg(differs)));
            QCOMPARE(child<QPlainTextEdit>("denominator_entry")->toPlainText(), texts_before);
            QCOMPARE(window_->status_text(), QStringLiteral("Cancelled: nothing was changed"));
            ++cancelled;
            // Nothing arrives later either.
            controller().work().wait();
            QTest::qWait(5);
            QVERIFY(difference(Snapshot(window_->session()), before).isEmpty());
        }
        QVERIFY2(cancelled > 0, "every round ended before its cancel");
        QVERIFY(dialogs_->messages().empty());
    }

    // The status bar tells what is done after 300 ms, and Esc cancels.
    void indicatorShowsTheWorkAndEscCancels()
    {
        prepare_long_document(600.0);
        const Snapshot before(window_->session());
        auto* indicator = window_->findChild<sorvane::WorkIndicator*>(QStringLiteral("work_indicator"));
        QVERIFY(indicator);
        QVERIFY(controller().apply_design(kEighthOrder));
        QCOMPARE(window_->status_text(), QStringLiteral("Applying custom filter..."));
        QVERIFY(indicator->text().isEmpty());   // not within the first 300 ms
        QTRY_VERIFY_WITH_TIMEOUT(!indicator->text().isEmpty() || !work().busy(), 5000);
        if (!work().busy())
            QSKIP("the filtering ended before the indicator showed");
        QVERIFY2(indicator->text().contains(QStringLiteral(" of audio… ")) && indicator->text().endsWith(QStringLiteral(" %")),
                 qPrintable(indicator->text()));
        QVERIFY(indicator->cancel_button()->isVisible());
        const QByteArray render_dir = qgetenv("SORVANE_RENDER_DIR");
        if (!render_dir.isEmpty())
            QVERIFY(window_->grab().save(QString::fromLocal8Bit(render_dir) + QStringLiteral("/long_work_indicator.png")));
        QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
        QVERIFY(!work().busy());
        QVERIFY(indicator->text().isEmpty());
        QVERIFY(difference(Snapshot(window_->session()), before).isEmpty());
    }

    // While one change runs, another kind is refused with the reason; a
    // typed edit waits for the work and is then kept.
    void conflictingControlsSaySoAndEditsWait()
    {
        prepare_long_document();
        QVERIFY(controller().apply_design(kEighthOrder));
        QVERIFY(work().busy());
        const Snapshot during(window_->session());

        child<QPushButton>("add_noise_button")->click();
        QCOMPARE(window_->status_text(), QStringLiteral("Applying the filter… — wait for it to finish or press Cancel"));
        child<QPushButton>("keep_design_button")->click();
        QCOMPARE(window_->status_text(), QStringLiteral("Applying the filter… — wait for it to finish or press Cancel"));
        controller().undo();
        QCOMPARE(window_->status_text(), QStringLiteral("Applying the filter… — wait for it to finish or press Cancel"));
        QVERIFY(difference(Snapshot(window_->session()), during).isEmpty());
        QVERIFY(work().busy());

        // Typed while the filter runs: shown at once, in the document after it.
        child<QPlainTextEdit>("numerator_entry")->setPlainText(QStringLiteral("[2, 0, 0, 0, 0]"));
        QCOMPARE(window_->session().state().typed_design.numerator_text, kFirstOrder.numerator_text);
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const sorvane::SessionState& s = window_->session().state();
        QCOMPARE(s.applied_design, kEighthOrder);
        QCOMPARE(s.typed_design.numerator_text, std::string("[2, 0, 0, 0, 0]"));
        QVERIFY(window_->session().design_edited());
        QVERIFY(!s.has_noise);
        QCOMPARE(window_->session().kept_designs().size(), std::size_t{1});
        QVERIFY(dialogs_->messages().empty());
    }

    // On a long recording keeping a design, undoing and redoing filter it
    // in the background too; a second one while the first runs is refused
    // with the reason, neither queued nor dropping the first.
    void keptDesignsAndHistoryWorkInTheBackground()
    {
        prepare_long_document();
        auto& designs = window_part<sorvane::DesignsPanel>(*window_);
        designs.keep_design();
        QVERIFY(work().busy());
        designs.keep_design();
        QCOMPARE(window_->status_text(), QStringLiteral("Keeping the design… — wait for it to finish or press Cancel"));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const auto& kept = window_->session().kept_designs();
        QCOMPARE(kept.size(), std::size_t{2});
        const QString name = QString::fromStdString(kept.back().name);
        QCOMPARE(window_->status_text(), QStringLiteral("Kept design %1 for comparison.").arg(name));

        controller().undo();
        QVERIFY(work().busy());
        controller().undo();
        QCOMPARE(window_->status_text(),
                 QStringLiteral("Undoing keep design '%1'… — wait for it to finish or press Cancel").arg(name));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(window_->session().kept_designs().size(), std::size_t{1});
        QCOMPARE(window_->status_text(), QStringLiteral("Undid keep design '%1'").arg(name));
        QVERIFY(controller().redo_action()->isEnabled());

        controller().redo();
        QVERIFY(work().busy());
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(window_->session().kept_designs().size(), std::size_t{2});
        QVERIFY(window_->session().kept_designs().back().filtered_audio);
        QVERIFY(dialogs_->messages().empty());
    }

    // Spectra that no long change prepared (those of the other window) are
    // computed beside the window: the figure says so, then shows them; a
    // figure saved meanwhile shows them too.
    void spectraOfALongRecordingAreComputedBeside()
    {
        prepare_long_document();
        auto& tab = window_part<sorvane::SpectrumTab>(*window_);
        const auto choose = [&](sorvane::SpectrumWindow window) {
            QVERIFY(controller().perform({}, [window](sorvane::Session& s) { return s.set_spectrum_window(window); }));
        };
        choose(sorvane::SpectrumWindow::rectangular);
        QVERIFY(tab.computing());
        QCOMPARE(tab.figure()->plottableCount(), 0);
        bool says = false;
        for (int i = 0; i < tab.figure()->plotLayout()->elementCount(); ++i)
            if (auto* text = qobject_cast<QCPTextElement*>(tab.figure()->plotLayout()->elementAt(i)))
                says = says || text->text() == QStringLiteral("Computing the spectra of 0:40 of audio…");
        QVERIFY(says);
        const QByteArray render_dir = qgetenv("SORVANE_RENDER_DIR");
        if (!render_dir.isEmpty())
            QVERIFY(tab.figure()->grab().save(QString::fromLocal8Bit(render_dir) + QStringLiteral("/spectrum_computing.png")));
        QTRY_VERIFY_WITH_TIMEOUT(!tab.computing(), 60000);
        if (!render_dir.isEmpty())
            QVERIFY(tab.figure()->grab().save(QString::fromLocal8Bit(render_dir) + QStringLiteral("/spectrum_computed.png")));
        QCOMPARE(tab.figure()->plottableCount(), 3);   // original, filtered and the kept design

        // Back to Hann, and all plots saved at once: the spectra, not the note.
        choose(sorvane::SpectrumWindow::hann);
        QVERIFY(tab.computing());
        const QDir folder(QString::fromStdString(dir_->file("plots").string()));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        dialogs_->answers.push_back(folder.absolutePath());
        window_part<sorvane::ExportPanel>(*window_).save_plots();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(!tab.computing());
        QCOMPARE(tab.figure()->plottableCount(), 3);
        QVERIFY(folder.exists(QStringLiteral("frequency_spectrum.png")));
        QCOMPARE(window_->status_text(), QStringLiteral("All plots saved successfully!"));
    }

    // All plots are saved in the background, a figure per turn of the
    // event loop; a Cancel at any moment leaves only whole images.
    void savingAllPlotsRunsInTheBackgroundAndCancels()
    {
        prepare_long_document();
        std::mt19937 random(20261220u);
        for (int round = 0; round < 4; ++round) {
            const QDir folder(QString::fromStdString(dir_->file("plots" + std::to_string(round)).string()));
            QVERIFY(folder.mkpath(QStringLiteral(".")));
            dialogs_->answers.push_back(folder.absolutePath());
            window_part<sorvane::ExportPanel>(*window_).save_plots();
            QVERIFY(work().busy());
            QTest::qWait(std::uniform_int_distribution<int>(0, 150)(random));
            if (work().busy())
                child<QPushButton>("work_cancel")->click();
            controller().work().wait();
            QCoreApplication::processEvents();
            for (const QString& name : folder.entryList(QDir::Files)) {
                QVERIFY2(name.endsWith(QStringLiteral(".png")), qPrintable(name));
                QVERIFY2(!QImage(folder.filePath(name)).isNull(), qPrintable(name));
            }
        }
        QVERIFY(dialogs_->messages().size() <= 4);   // a "Success" for each save that ended first, nothing else
        for (const auto& shown : dialogs_->messages())
            QCOMPARE(shown.title, QStringLiteral("Success"));
    }

    // Another load supersedes a load; the last file wins.
    void aNewerLoadSupersedesTheRunningOne()
    {
        const auto first = write_recording("first.wav", 20.0);
        const auto second = write_recording("second.wav", 1.0);
        auto& panel = window_part<sorvane::AudioFilePanel>(*window_);
        panel.load_audio_path(QString::fromStdString(first.string()));
        panel.load_audio_path(QString::fromStdString(second.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(window_->session().state().recording_path, second);
        QCOMPARE(window_->status_text(), QStringLiteral("Audio file loaded successfully: second.wav"));
        QVERIFY(child<QLabel>("file_label")->text().startsWith(QStringLiteral("File: second.wav")));
    }

    // A save of the filtered audio runs in the background: cancelled, it
    // leaves the earlier file as it was and no temporary file; finished, it
    // says so.
    void cancelledSaveLeavesTheEarlierFile()
    {
        prepare_long_document(300.0);
        const auto saved = dir_->file("saved.wav");
        {
            std::ofstream earlier(saved, std::ios::binary);
            earlier << "the earlier file";
        }
        dialogs_->answers.push_back(QString::fromStdString(saved.string()));
        window_part<sorvane::ExportPanel>(*window_).save_filtered_audio();
        QVERIFY(work().busy());
        child<QPushButton>("add_noise_button")->click();
        QCOMPARE(window_->status_text(),
                 QStringLiteral("Saving the filtered audio… — wait for it to finish or press Cancel"));
        child<QPushButton>("work_cancel")->click();
        controller().work().wait();
        QCOMPARE(QDir(QString::fromStdString(dir_->path().string())).entryList(QDir::Files).filter(QStringLiteral("tmp")),
                 QStringList());
        std::ifstream earlier(saved, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(earlier)), std::istreambuf_iterator<char>());
        QCOMPARE(content, std::string("the earlier file"));
        QVERIFY(dialogs_->messages().empty());

        dialogs_->answers.push_back(QString::fromStdString(saved.string()));
        window_part<sorvane::ExportPanel>(*window_).save_filtered_audio();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QCOMPARE(dialogs_->messages()[0].text, QStringLiteral("Filtered audio saved successfully."));
        QCOMPARE(std::filesystem::file_size(saved), 44 + 2 * window_->session().state().filtered_audio->size());
    }

    // Closing while a save runs leaves no file (and no temporary one) and
    // no thread.
    void closingDuringASaveLeavesNoFileAndNoThread()
    {
        window_.reset();
        const int threads_before = thread_count();
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
        prepare_long_document(300.0);
        const auto saved = dir_->file("never.wav");
        dialogs_->answers.push_back(QString::fromStdString(saved.string()));
        window_part<sorvane::ExportPanel>(*window_).save_filtered_audio();
        QVERIFY(work().busy());
        dialogs_->save_answers.push_back(sorvane::SaveChoice::discard);
        QVERIFY(window_->close());
        window_.reset();
        QVERIFY(!std::filesystem::exists(saved));
        QCOMPARE(QDir(QString::fromStdString(dir_->path().string())).entryList(QDir::Files).filter(QStringLiteral("tmp")),
                 QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(thread_count() <= threads_before, 5000);
    }

    // Closing while the filter runs drops it and ends every thread of the
    // window with it.
    void closingWhileWorkRunsLeavesNoThread()
    {
        window_.reset();
        const int threads_before = thread_count();
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
        prepare_long_document();
        QVERIFY(controller().apply_design(kEighthOrder));
        QVERIFY(work().busy());
        QVERIFY(window_->close());
        QVERIFY(!work().busy());
        window_.reset();
        QTRY_VERIFY_WITH_TIMEOUT(thread_count() <= threads_before, 5000);
    }
};

QTEST_MAIN(LongWorkTest)
#include "test_long_work.moc"
