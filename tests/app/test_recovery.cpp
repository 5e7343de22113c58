// Autosave and recovery of the student's work. The crash test runs a window
// in a second process of this executable, kills it with SIGKILL in the
// middle of its work, and restores that work in a new window here.
#include "app/main_window.h"
#include "app/recovery.h"
#include "recording_dialogs.h"
#include "session/project.h"
#include "session/recovery_store.h"
#include "support/wav_fixture.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using sorvane::MainWindow;
using sorvane::testing::RecordingDialogs;

const sorvane::ActionTexts test_texts{QString(), QStringLiteral("test step failed: ")};

void write_recording(const fs::path& path)
{
    std::vector<double> samples(22050);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 22050.0;
        samples[i] = 0.5 * std::sin(2 * std::numbers::pi * 440 * t) + 0.2 * std::sin(2 * std::numbers::pi * 50 * t);
    }
    sorvane::testing::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, samples);
}

// Work of every kind the document holds, done through the controller as
// the window's own controls do it.
bool do_some_work(sorvane::Controller& c, const fs::path& recording)
{
    const sorvane::FilterDesign notch{"[1, 0, 98696]", "[1, 31.4, 98696]", "50"};
    return c.perform(test_texts, [&](sorvane::Session& s) { return s.load(recording); }) &&
           c.perform(test_texts, [](sorvane::Session& s) { return s.add_noise({sorvane::NoiseMode::snr, 25.0}, 1234); }) &&
           c.perform(test_texts, [&](sorvane::Session& s) { return s.apply_filter(notch); }) &&
           c.perform(test_texts, [&](sorvane::Session& s) { return s.keep_design(notch, "hum notch"); }) &&
           c.perform(test_texts, [](sorvane::Session& s) { return s.set_segment(0.25, 0.75); }) &&
           c.perform(test_texts, [](sorvane::Session& s) {
               return s.edit_design({"[1, 0, 142122]", "[1, 37.7, 142122]", "60"});   // typed, not applied
           });
}

std::vector<fs::path> recovery_files(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".sorvane-recovery")
            files.push_back(entry.path());
    return files;
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The second process: works, waits until the recovery file has it, tells
// the test, and then waits to be killed.
int run_crashing_window(const fs::path& folder)
{
    int argc = 1;
    char name[] = "test_recovery";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto dialogs = std::make_shared<RecordingDialogs>();
    MainWindow window(dialogs);
    window.show();
    window.start_recovery(folder / "recovery");
    if (window.recovery() == nullptr || !do_some_work(window.controller(), folder / "lesson.wav"))
        return 3;
    window.recovery()->flush();
    const sorvane::Project before = window.session().to_project();
    sorvane::write_project(folder / "before_the_crash.sorvane", before);
    std::cout << "ready" << std::endl;
    return QApplication::exec();
}

}  // namespace

class RecoveryTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        dir_ = std::make_unique<sorvane::testing::TempDir>();
        write_recording(dir_->file("lesson.wav"));
    }
    void cleanup() { dir_.reset(); }

    // SIGKILL in the middle of a session: the next window offers the work
    // back, and after "Restore" the document is the one in the recovery
    // file, which is the one before the crash, field by field; it counts as
    // unsaved, and the copy that was restored is gone.
    void workKilledMidSessionComesBackWhole()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--crashing-window"), QString::fromStdString(dir_->path().string())});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("ready") ||
                                     child.state() == QProcess::NotRunning,
                                 60000);
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();   // SIGKILL: no destructor, no normal exit
        QVERIFY(child.waitForFinished());

        const fs::path folder = dir_->file("recovery");
        const auto left = recovery_files(folder);
        QCOMPARE(left.size(), std::size_t{1});
        const sorvane::RecoveredWork kept = sorvane::parse_recovery_document(read_text(left[0]));
        const sorvane::Project before = sorvane::read_project(dir_->file("before_the_crash.sorvane"));

        auto dialogs = std::make_shared<RecordingDialogs>();
        dialogs->restore_answers.push_back(true);
        MainWindow window(dialogs);
        window.show();
        window.start_recovery(folder);
        QCOMPARE(dialogs->restore_asked, 1);
        QVERIFY2(dialogs->messages().empty(), qPrintable(dialogs->messages().empty() ? QString() : dialogs->messages()[0].text));
        // The question names the work as the texts were typed: brackets once.
        const QString asked = dialogs->shown_of(QStringLiteral("restore")).at(0).text;
        QVERIFY2(asked.contains(QStringLiteral("noise, H(s) = [1, 0, 98696] / [1, 31.4, 98696], 1 kept design")),
                 qPrintable(asked));

        const sorvane::Project restored = window.session().to_project();
        for (const sorvane::Project* expected : {&kept.project, &before}) {
            QCOMPARE(restored.recording_path, expected->recording_path);
            QCOMPARE(restored.recording_check, expected->recording_check);
            QVERIFY(restored.design == expected->design);                 // typed, not applied
            QVERIFY(restored.applied_design == expected->applied_design);
            QCOMPARE(restored.design_filtered, expected->design_filtered);
            QVERIFY(restored.noise == expected->noise);                   // settings and seed
            QVERIFY(restored.noise_inputs == expected->noise_inputs);
            QVERIFY(restored.kept_designs == expected->kept_designs);
            QVERIFY(restored.playback == expected->playback);              // the segment
        }
        QVERIFY(restored.applied_design.has_value());
        QCOMPARE(restored.kept_designs.size(), std::size_t{1});
        QVERIFY(restored.design.numerator_text != restored.applied_design->numerator_text);
        QVERIFY(window.session().has_unsaved_work());
        QVERIFY(!fs::exists(left[0]));
    }

    // "Discard" deletes the copy; a window of its own meanwhile has a file
    // of its own that appears with unsaved work, goes when the work is saved
    // and when the window closes normally.
    void discardSavingAndANormalExitLeaveNoCopy()
    {
        const fs::path folder = dir_->file("recovery");
        {
            sorvane::RecoveryStore crashed(folder);
            crashed.write("{}");
        }   // released without removing: an orphan

        auto dialogs = std::make_shared<RecordingDialogs>();
        dialogs->restore_answers.push_back(false);
        auto window = std::make_unique<MainWindow>(dialogs);
        window->show();
        window->start_recovery(folder);
        // "{}" is no recovery file: it is reported and deleted, not offered.
        QCOMPARE(dialogs->restore_asked, 0);
        QCOMPARE(dialogs->messages().size(), std::size_t{1});
        QVERIFY(recovery_files(folder).empty());

        QVERIFY(do_some_work(window->controller(), dir_->file("lesson.wav")));
        window->recovery()->flush();
        QCOMPARE(recovery_files(folder), std::vector<fs::path>{window->recovery()->file()});

        QVERIFY(window->controller().perform(test_texts, [&](sorvane::Session& s) {
            return s.save_project(dir_->file("lesson.sorvane"));
        }));
        window->recovery()->flush();
        QVERIFY(recovery_files(folder).empty());

        QVERIFY(window->controller().perform(test_texts, [](sorvane::Session& s) { return s.reset_to_original(); }));
        window->recovery()->flush();
        QCOMPARE(recovery_files(folder).size(), std::size_t{1});

        window.reset();
        QVERIFY(recovery_files(folder).empty());
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
    }

    // A copy the user chose to discard is never offered again; two windows
    // open at once each keep their own copy and do not offer each other's.
    void twoWindowsKeepTheirOwnCopies()
    {
        const fs::path folder = dir_->file("recovery");
        auto dialogs = std::make_shared<RecordingDialogs>();
        MainWindow first(dialogs);
        MainWindow second(dialogs);
        first.start_recovery(folder);
        second.start_recovery(folder);
        QVERIFY(do_some_work(first.controller(), dir_->file("lesson.wav")));
        QVERIFY(do_some_work(second.controller(), dir_->file("lesson.wav")));
        first.recovery()->flush();
        second.recovery()->flush();
        QCOMPARE(recovery_files(folder).size(), std::size_t{2});
        QVERIFY(first.recovery()->file() != second.recovery()->file());
        QVERIFY(!first.recovery()->offer_restore());
        QCOMPARE(dialogs->restore_asked, 0);
    }

private:
    std::unique_ptr<sorvane::testing::TempDir> dir_;
};

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--crashing-window")
        return run_crashing_window(argv[2]);
    QApplication app(argc, argv);
    RecoveryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_recovery.moc"
