#include "app/window_parts.h"
#include "app/main_window.h"
#include "figures/figure.h"
#include "app/recording_dialogs.h"
#include "support/wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <numbers>

using sorvane::Figure;
using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

// The figures as the application draws them from its state, and the
// "💾 Export Results" group.
class ExportGroupTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, not just for one test. Declared before the window, it is
    // also destroyed after it.
    TempDir dir_;
    std::unique_ptr<sorvane::MainWindow> window_;
    // Records the dialogs shown and holds the answers for those to come. It is handed to
    // open_app() together with the window.
    std::shared_ptr<RecordingDialogs> dialogs_;

    // Looks a figure up by its object name. A wrong name aborts the run, since QVERIFY returns
    // without a value and cannot be used in a function that returns a pointer.
    Figure* figure(const char* name)
    {
        auto* f = window_->findChild<Figure*>(QLatin1String(name));
        if (!f)
            qFatal("no figure %s", name);
        return f;
    }

    // Writes two seconds of a 440 Hz tone, 16,000 mono samples, and loads it as a user's file
    // would be. A failed check in here only leaves this helper; the calling test still runs on.
    void load()
    {
        const int rate = 8000;
        std::vector<double> samples(2 * rate);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate);
        const auto path = dir_.file("tone.wav");
        sorvane::testing::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, samples);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        // The session's state is read only after the loading work has finished.
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().working_signal);
    }

    // A fresh folder, given as the answer of the next folder dialog.
    QString answer_folder(const char* name)
    {
        const QString folder = QString::fromStdString(dir_.file(name).string());
        QDir().mkpath(folder);
        dialogs_->answers.push_back(folder);
        return folder;
    }

    // Hidden files are included so that a leftover temporary file would show up, and sorting by
    // name makes the list comparable. Folders are left out, which savePlotsReportsAFailure()
    // relies on.
    static QStringList files(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Looks at the newest message only, so call it before another action can add one. The check
    // for an empty list guards back().
    void expect_last_message(const QString& kind, const QString& title, const QString& text)
    {
        const auto messages = dialogs_->messages();
        QVERIFY(!messages.empty());
        QCOMPARE(messages.back().kind, kind);
        QCOMPARE(messages.back().title, title);
        QCOMPARE(messages.back().text, text);
    }

private slots:
    // QtTest calls this before each test function, and skips the function if the check here fails.
    void init()
    {
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
    }

    void cleanup()
    {
        window_.reset();
    }

    // Which figures hold a plot, and so which files "📊 Save All Plots"
    // writes, as the state moves on.
    void savePlotsWritesTheFiguresThatHoldAPlot()
    {
        // With no recording there is nothing to draw, yet saving still counts as a success: an
        // empty folder and the usual message.
        QVERIFY(!figure("spectrum_fig")->has_plot_area());
        const QString empty = answer_folder("none");
        window_part<sorvane::ExportPanel>(*window_).save_plots();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(files(empty).isEmpty());
        expect_last_message(QStringLiteral("information"), QStringLiteral("Success"),
                            QStringLiteral("All plots saved successfully."));
        QCOMPARE(window_->status_text(), QStringLiteral("All plots saved successfully!"));

        load();
        const QString loaded = answer_folder("loaded");
        window_part<sorvane::ExportPanel>(*window_).save_plots();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // No Bode plot is among them, because no filter has been applied yet.
        QCOMPARE(files(loaded), (QStringList{QStringLiteral("frequency_spectrum.png"), QStringLiteral("spectrogram.png"),
                                             QStringLiteral("time_domain.png")}));
        // The spectrogram at 300 dpi like the others: the figure's size on
        // screen three times over, cropped by at most its margins, holding
        // the whole recording (written while its panes on screen may still
        // be computing).
        const QImage spectrogram(QDir(loaded).filePath(QStringLiteral("spectrogram.png")));
        QVERIFY(!spectrogram.isNull());
        // 300 dots per inch are 300 / 0.0254 = 11811 dots per metre, the unit in which PNG stores
        // resolution.
        QCOMPARE(spectrogram.dotsPerMeterX(), 11811);
        const QSize on_screen = figure("spectrogram_fig")->size();
        // For a figure 1000 pixels wide, 2700 to 3000 are accepted. Multiplying before dividing
        // keeps the integer arithmetic from rounding 9/10 down to zero.
        QVERIFY2(spectrogram.width() <= 3 * on_screen.width() && spectrogram.width() >= 3 * on_screen.width() * 9 / 10,
                 qPrintable(QStringLiteral("%1 px wide for a figure %2 px wide").arg(spectrogram.width()).arg(on_screen.width())));
        // The height may lose up to a fifth, against a tenth for the width: 1440 to 1800 pixels
        // for a figure 600 high.
        QVERIFY2(spectrogram.height() <= 3 * on_screen.height() && spectrogram.height() >= 3 * on_screen.height() * 8 / 10,
                 qPrintable(QStringLiteral("%1 px high for a figure %2 px high").arg(spectrogram.height()).arg(on_screen.height())));
        const QImage time_domain(QDir(loaded).filePath(QStringLiteral("time_domain.png")));
        QCOMPARE(spectrogram.dotsPerMeterX(), time_domain.dotsPerMeterX());

        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // Magnitude and phase each have an area, so two of them mean that the Bode plot has been
        // drawn.
        QCOMPARE(figure("bode_fig")->axisRectCount(), 2);
        const QString filtered = answer_folder("filtered");
        window_part<sorvane::ExportPanel>(*window_).save_plots();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(files(filtered), (QStringList{QStringLiteral("bode_plot.png"),
                                               QStringLiteral("frequency_spectrum.png"),
                                               QStringLiteral("spectrogram.png"), QStringLiteral("time_domain.png")}));

        // A cancelled folder dialog: nothing shown, nothing written.
        const auto shown = dialogs_->messages().size();
        // The three answers queued so far are used up, and a dialog without an answer counts as
        // cancelled.
        window_part<sorvane::ExportPanel>(*window_).save_plots();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(dialogs_->messages().size(), shown);
        // Shows that the dialog did open; an unchanged message count alone would also fit a call
        // that did nothing.
        QCOMPARE(dialogs_->shown.back().title, QStringLiteral("Select folder to save plots"));
    }

    void savePlotsReportsAFailure()
    {
        load();
        const QString folder = answer_folder("blocked");
        // A folder that already bears the name of a plot file keeps that file from being written.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("time_domain.png")));
        window_part<sorvane::ExportPanel>(*window_).save_plots();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const auto messages = dialogs_->messages();
        QCOMPARE(messages.back().kind, QStringLiteral("error"));
        QCOMPARE(messages.back().title, QStringLiteral("Error"));
        QVERIFY(messages.back().text.startsWith(QStringLiteral("Could not save plots: ")));
        QCOMPARE(window_->status_text(), QStringLiteral("Error saving plots"));
        // The spectrum was written before the failure and stays. The spectrogram is absent as
        // well, so the export stopped instead of skipping the blocked file.
        QCOMPARE(files(folder), QStringList{QStringLiteral("frequency_spectrum.png")});
    }

    void saveFilteredAudio()
    {
        window_part<sorvane::ExportPanel>(*window_).save_filtered_audio();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        expect_last_message(QStringLiteral("warning"), QStringLiteral("Warning"),
                            QStringLiteral("No filtered audio to save."));
        // The warning box itself is the one dialog counted; a file dialog would make it two.
        QVERIFY(dialogs_->shown.size() == 1);  // no file dialog opened

        load();
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // Kept for comparison, to show that saving audio does not touch the status line.
        const QString status = window_->status_text();
        const QString path = QString::fromStdString(dir_.file("out.wav").string());
        dialogs_->answers.push_back(path);
        window_part<sorvane::ExportPanel>(*window_).save_filtered_audio();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        expect_last_message(QStringLiteral("information"), QStringLiteral("Success"),
                            QStringLiteral("Filtered audio saved successfully."));
        QCOMPARE(dialogs_->last_default_suffix, QStringLiteral("wav"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A 44-byte header and two bytes per sample, so 16-bit mono: 16,000 samples would make
        // 32,044 bytes.
        QCOMPARE(bytes.size(), 44 + 2 * static_cast<qsizetype>(window_->session().state().filtered_audio->size()));
        quint32 rate = 0;
        // The sampling rate is the four-byte little-endian number at offset 24 of a WAV header.
        // Copying it avoids an unaligned read, and the comparison assumes a little-endian machine.
        std::memcpy(&rate, bytes.constData() + 24, 4);
        QCOMPARE(rate, 8000u);
        QCOMPARE(window_->status_text(), status);  // the status line is left alone

        // A folder that does not exist: the error box.
        dialogs_->answers.push_back(QString::fromStdString(dir_.file("missing/out.wav").string()));
        // The WAV writer is not expected to create the missing parent folder.
        window_part<sorvane::ExportPanel>(*window_).save_filtered_audio();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(dialogs_->messages().back().kind, QStringLiteral("error"));
        QVERIFY(dialogs_->messages().back().text.startsWith(QStringLiteral("Could not save audio: ")));

        // Noise discards the filtered signal: the warning again.
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        // The noise has to be in place before the save, or the old filtered signal could still be
        // found.
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        window_part<sorvane::ExportPanel>(*window_).save_filtered_audio();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        expect_last_message(QStringLiteral("warning"), QStringLiteral("Warning"),
                            QStringLiteral("No filtered audio to save."));
    }
};

// Supplies main() and the application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ExportGroupTest)
#include "test_export_group.moc"
