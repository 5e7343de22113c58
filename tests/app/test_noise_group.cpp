/*
 * Drives the noise controls of a real main window through its panels and widgets, then checks the
 * session state, the labels, the status line and the recorded dialogs. Tests that need audio first
 * write a generated tone to a WAV file and load it through the audio file panel. Panel actions
 * that start work are followed by a wait, and only then is the state read. The size of the added
 * noise is measured from the samples and compared with the deviation that the chosen SNR or level
 * implies. Window and dialog recorder are set up anew before each test, so no session state
 * carries over.
 */
#include "app/window_parts.h"
#include "app/main_window.h"
#include "app/number_spin_box.h"
#include "recording_dialogs.h"
#include "support/wav_fixture.h"

#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include <cmath>
#include <numbers>

using sorvane::NumberSpinBox;
using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

namespace {

// Deviation of the noise as it was added. A sum whose peak passed 1.0 was
// scaled down, signal and noise alike; projecting onto the clean signal
// (independent of the noise) recovers that factor.
double noise_sigma(const sorvane::Samples& noisy, const sorvane::Samples& clean)
{
    // Both loops run over the length of the clean signal, so the noisy one must be at least as
    // long.
    double dot = 0.0;
    double energy = 0.0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        dot += static_cast<double>(noisy[i]) * clean[i];
        energy += static_cast<double>(clean[i]) * clean[i];
    }
    // If the sum was multiplied by 0.8, the noise part of the dot product nearly cancels and dot
    // is about 0.8 times energy, so dividing by 0.8 gives back clean plus noise. Silence has no
    // energy to project onto, and 1.0 then leaves the samples as they are.
    const double scale = energy > 0.0 ? dot / energy : 1.0;
    double sum = 0.0;
    double squares = 0.0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const double d = static_cast<double>(noisy[i]) / scale - clean[i];
        sum += d;
        squares += d * d;
    }
    const auto n = static_cast<double>(clean.size());
    // Mean square less squared mean, so a constant offset does not count as noise: a difference of
    // 0.1 at all samples gives about 0, not 0.1. The clean signal must not be empty, since n
    // divides here.
    return std::sqrt(squares / n - (sum / n) * (sum / n));
}

}  // namespace

// QtTest runs the private slots as tests, with init before and cleanup after each one and each
// data row. The helpers sit under plain private so that they are not taken for tests.
class NoiseGroupTest : public QObject {
    Q_OBJECT

private:
    // Outlives the single tests. Each load writes tone.wav here again, over the one before.
    TempDir dir_;
    std::unique_ptr<sorvane::MainWindow> window_;
    // Collects the messages the window would show. Tests compare their exact number, so an
    // additional dialog makes them fail.
    std::shared_ptr<RecordingDialogs> dialogs_;

    // Looks a widget up by its object name and type. A missing one ends the whole run through
    // qFatal, so callers use the result without a null check. The window owns the widget, and the
    // pointer must not be kept past cleanup.
    template <typename T>
    T* child(const char* name)
    {
        auto* w = window_->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

    // A 440 Hz sine at half scale, or silence; the loader scales it to 0.95.
    void load(double amplitude, double seconds = 10.0)
    {
        const int rate = 8000;
        // 10 seconds at 8000 Hz give 80000 samples, enough for a steady estimate of the deviation.
        // Tests that measure no deviation pass a shorter time.
        std::vector<double> samples(static_cast<std::size_t>(seconds * rate));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate);
        const auto path = dir_.file("tone.wav");
        sorvane::testing::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, samples);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().clean_recording);
    }

    // Expects SNR mode with the box still at its default, because the label text is compared with
    // 20.0 dB.
    void add_noise_and_check()
    {
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().has_noise);
        QCOMPARE(child<QLabel>("noise_status")->text(), QStringLiteral("✅ Noise added (SNR: 20.0 dB)"));
    }

    void choose_amplitude_mode()
    {
        // A click emits clicked as well as toggled, as it does for a user, so the panel reacts
        // whichever of them it listens to.
        child<QRadioButton>("noise_type_amplitude")->click();
    }

private slots:
    void init()
    {
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
    }

    void cleanup()
    {
        // Destroys the window before the next init opens another, and with it the widgets that
        // child handed out.
        window_.reset();
    }

    void startsInSnrModeWithItsDefaults()
    {
        QCOMPARE(child<QLabel>("noise_status")->text(), QStringLiteral("No noise added"));
        QCOMPARE(child<QLabel>("noise_explanation")->text(),
                 QStringLiteral("SNR mode: Noise level relative to signal strength"));
        QVERIFY(child<QRadioButton>("noise_type_snr")->isChecked());
        // isVisible is true only if the parents are shown too, so this also needs the window
        // itself to be open.
        QVERIFY(child<QWidget>("snr_control_frame")->isVisible());
        QVERIFY(!child<QWidget>("amplitude_control_frame")->isVisible());
        QCOMPARE(child<NumberSpinBox>("snr_var")->value_text(), QStringLiteral("20.0"));
        QCOMPARE(child<NumberSpinBox>("amplitude_var")->value_text(), QStringLiteral("-40.0"));
    }

    // The two rows share one place between the radio buttons and the
    // buttons, and a hidden row keeps what was typed into it.
    void switchingModesSwapsTheRowsInPlace()
    {
        auto* snr_row = child<QWidget>("snr_control_frame");
        auto* level_row = child<QWidget>("amplitude_control_frame");
        // Taken while the SNR row is still shown, as the place the level row must take over later.
        const int snr_y = snr_row->y();
        // Mapping the point (0, 0) to the window gives the top edge of the widget in window
        // coordinates, so widgets with different parents can be compared.
        const int radio_bottom = child<QRadioButton>("noise_type_amplitude")->mapTo(window_.get(), QPoint(0, 0)).y();
        const int buttons_top = child<QWidget>("add_noise_button")->mapTo(window_.get(), QPoint(0, 0)).y();
        child<NumberSpinBox>("snr_var")->set_value_text(QStringLiteral("35"));

        choose_amplitude_mode();
        // Layout changes are posted as events. Without this the level row could still report its
        // old position below.
        QCoreApplication::processEvents();
        QVERIFY(level_row->isVisible());
        QVERIFY(!snr_row->isVisible());
        QCOMPARE(level_row->y(), snr_y);
        const int row_y = level_row->mapTo(window_.get(), QPoint(0, 0)).y();
        QVERIFY(row_y > radio_bottom && row_y < buttons_top);
        QCOMPARE(child<QLabel>("noise_explanation")->text(),
                 QStringLiteral("Constant amplitude: Flat noise floor at specified dB level (0 dB = full scale)"));
        child<NumberSpinBox>("amplitude_var")->set_value_text(QStringLiteral("-25"));

        child<QRadioButton>("noise_type_snr")->click();
        QVERIFY(snr_row->isVisible() && !level_row->isVisible());
        // The text comes back as 35, not 35.0: hiding the row neither resets nor reformats it.
        QCOMPARE(child<NumberSpinBox>("snr_var")->value_text(), QStringLiteral("35"));
        choose_amplitude_mode();
        QCOMPARE(child<NumberSpinBox>("amplitude_var")->value_text(), QStringLiteral("-25"));
    }

    // QtTest pairs this with the slot of the same name without _data and runs that once per row.
    // The rows fix a step of 5 and arrow limits of 5 and 50: 20 goes up to 25, 60 plus 5 would be
    // 65 and ends at 50, and -5 minus 5 would be -10 and ends at 5.
    void arrowsStayInTheRangeButTypedTextIsFree_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("shown");
        QTest::newRow("up from the default") << "20.0" << 1 << "25.0";
        QTest::newRow("down twice") << "20.0" << -2 << "10.0";
        QTest::newRow("up at the top") << "50.0" << 1 << "50.0";
        QTest::newRow("up from a typed 60") << "60" << 1 << "50.0";
        QTest::newRow("down from a typed -5") << "-5" << -1 << "5.0";
        QTest::newRow("from a non-number") << "abc" << 1 << "5.0";
    }

    void arrowsStayInTheRangeButTypedTextIsFree()
    {
        QFETCH(QString, typed);
        QFETCH(int, steps);
        QFETCH(QString, shown);
        auto* spin = child<NumberSpinBox>("snr_var");
        // Emptied first, since the typed keys would otherwise be added to the default text.
        spin->set_value_text(QString());
        // Sent key by key, so a box that refused a letter or an out-of-range number would fail the
        // comparison below.
        QTest::keyClicks(spin, typed);
        QCOMPARE(spin->value_text(), typed);
        spin->clearFocus();   // leaving the box keeps the text as typed
        QCOMPARE(spin->value_text(), typed);
        spin->stepBy(steps);
        QCOMPARE(spin->value_text(), shown);
    }

    // With nothing loaded, adding and resetting each give one message, in the order of the calls,
    // and leave the state and the status line as they were at the start.
    void warnsWithoutARecording()
    {
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        window_part<sorvane::NoisePanel>(*window_).reset_to_original();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const auto messages = dialogs_->messages();
        QCOMPARE(messages.size(), std::size_t{2});
        QCOMPARE(messages[0].kind, QStringLiteral("warning"));
        QCOMPARE(messages[0].title, QStringLiteral("Warning"));
        QCOMPARE(messages[0].text, QStringLiteral("Please load an audio file first."));
        QCOMPARE(messages[1].text, QStringLiteral("No original audio to reset to."));
        QVERIFY(!window_->session().state().has_noise && !window_->session().state().working_signal);
        QCOMPARE(window_->status_text(), QStringLiteral("Ready - Load an audio file to begin"));
    }

    // SNR mode at 20 dB: sigma = sqrt(P_s / 100). Adding twice leaves the
    // clean signal plus the second draw only (a build-up of noise would show
    // as sqrt(2) times the deviation), and discards the filtered result.
    void addsOneFreshDrawToTheCleanRecording()
    {
        load(0.5);
        // Makes a filtered result first, so that there is something for the noise to discard.
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().filtered_audio);
        const sorvane::SampleBuffer clean = window_->session().state().clean_recording;
        double power = 0.0;
        for (const float s : *clean)
            power += static_cast<double>(s) * s;
        power /= static_cast<double>(clean->size());
        // 20 dB is a power ratio of 10^(20/10) = 100. A sine with its peak at 0.95 has a power of
        // about 0.451, which gives a sigma of about 0.067.
        const double sigma = std::sqrt(power / 100.0);

        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const sorvane::SampleBuffer first = window_->session().state().working_signal;
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const auto& s = window_->session().state();
        QVERIFY(s.clean_recording == clean);
        // Compares the handles and then the samples: the second add must give another buffer, and
        // its noise must not repeat the first draw.
        QVERIFY(s.working_signal != first && *s.working_signal != *first);
        QCOMPARE(s.working_signal->size(), clean->size());
        const double measured = noise_sigma(*s.working_signal, *clean);
        // The deviation of 80000 Gaussian samples scatters by about 1/sqrt(160000), or 0.25
        // percent, so 2 percent leaves wide room for chance yet is far below the 41 percent excess
        // of two summed draws.
        QVERIFY2(std::abs(measured - sigma) < 0.02 * sigma,
                 qPrintable(QStringLiteral("sigma %1, expected %2").arg(measured).arg(sigma)));
        QVERIFY(s.has_noise);
        QVERIFY(!s.filtered_audio);
        // Only the filtered samples are dropped; the filter that made them stays set.
        QVERIFY(s.current_filter);
        QCOMPARE(QString::fromStdString(s.noise_info), QStringLiteral("SNR: 20.0 dB"));
        QCOMPARE(window_->status_text(), QStringLiteral("Gaussian white noise added (SNR: 20.0 dB)"));
        auto* status = child<QLabel>("noise_status");
        QCOMPARE(status->text(), QStringLiteral("✅ Noise added (SNR: 20.0 dB)"));
        QCOMPARE(status->palette().color(QPalette::WindowText), QColor(QStringLiteral("darkgreen")));

        window_part<sorvane::PlaybackPanel>(*window_).play_filtered();
        // Checked without a wait, so the message has to be there as soon as play_filtered returns.
        QCOMPARE(dialogs_->messages().back().text, QStringLiteral("No filtered audio available."));
    }

    void usesTheSelectedModeAsTyped_data()
    {
        QTest::addColumn<bool>("amplitude_mode");
        QTest::addColumn<QString>("typed");
        // > 0: sigma per unit of the recording's RMS; < 0: minus a fixed sigma.
        QTest::addColumn<double>("sigma_per_rms");
        QTest::addColumn<QString>("info_start");
        // The ratio of noise to RMS is 10^(-SNR/20): 60 dB gives 0.001, and -5 dB gives about
        // 1.78, noise stronger than the tone. Both values lie outside what the arrows can reach.
        QTest::newRow("SNR typed above the range") << false << "60" << std::sqrt(1e-6) << "SNR: 60.0 dB";
        QTest::newRow("SNR typed below the range") << false << "-5" << std::sqrt(std::pow(10.0, 0.5))
                                                   << "SNR: -5.0 dB";
        // A level is relative to full scale: -40 dB is 10^(-40/20) = 0.01 whatever the recording.
        // The expected text stops at the ≈ because the SNR after it depends on the recording.
        QTest::newRow("level -40 dB") << true << "-40.0" << -0.01 << "Level: -40.0 dB (≈";
        QTest::newRow("level typed -90 dB") << true << "-90" << -std::pow(10.0, -4.5)
                                            << "Level: -90.0 dB (≈";
    }

    void usesTheSelectedModeAsTyped()
    {
        QFETCH(bool, amplitude_mode);
        QFETCH(QString, typed);
        QFETCH(double, sigma_per_rms);
        QFETCH(QString, info_start);
        load(0.5);
        if (amplitude_mode)
            choose_amplitude_mode();
        // The other mode's box is not read, so a non-number there is harmless.
        child<NumberSpinBox>(amplitude_mode ? "snr_var" : "amplitude_var")->set_value_text(QStringLiteral("x"));
        child<NumberSpinBox>(amplitude_mode ? "amplitude_var" : "snr_var")->set_value_text(typed);
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // No message means that the value outside the arrow range was accepted and the x in the
        // other box was not read.
        QVERIFY(dialogs_->messages().empty());

        const auto& s = window_->session().state();
        const QString info = QString::fromStdString(s.noise_info);
        QVERIFY2(info.startsWith(info_start), qPrintable(info));
        double peak = 0.0;
        for (const float x : *s.working_signal)
            peak = std::max(peak, std::abs(static_cast<double>(x)));
        // At -5 dB a tone with an RMS near 0.67 gets noise with a sigma near 1.19, so the sum
        // passes 1.0 and has to be scaled down. noise_sigma undoes that scale before the
        // comparison below.
        QVERIFY(peak <= 1.0);
        // A negative entry is the fixed sigma with its sign turned, so -0.01 becomes 0.01. A
        // positive one is multiplied by the RMS of the loaded recording instead.
        double expected = -sigma_per_rms;
        if (sigma_per_rms > 0) {
            double power = 0.0;
            for (const float x : *s.clean_recording)
                power += static_cast<double>(x) * x;
            expected = sigma_per_rms * std::sqrt(power / static_cast<double>(s.clean_recording->size()));
        }
        const double measured = noise_sigma(*s.working_signal, *s.clean_recording);
        QVERIFY2(std::abs(measured - expected) < 0.02 * expected,
                 qPrintable(QStringLiteral("sigma %1, expected %2").arg(measured).arg(expected)));
    }

    // Silence has no power, so an SNR of 20 dB asks for a sigma of sqrt(0 / 100) = 0: the samples
    // stay equal, yet the state still counts as noisy. A fixed level does add noise, and the SNR
    // shown for it is minus infinity.
    void silentRecording()
    {
        load(0.0, 2.0);
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(QString::fromStdString(window_->session().state().noise_info), QStringLiteral("SNR: 20.0 dB"));
        QVERIFY(window_->session().state().has_noise);
        QVERIFY(*window_->session().state().working_signal == *window_->session().state().clean_recording);

        choose_amplitude_mode();
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(child<QLabel>("noise_status")->text(),
                 QStringLiteral("✅ Noise added (Level: -40.0 dB (≈-inf dB SNR))"));
    }

    void aNonNumberIsReportedAndChangesNothing()
    {
        load(0.5, 1.0);
        const sorvane::SampleBuffer before = window_->session().state().working_signal;
        child<NumberSpinBox>("snr_var")->set_value_text(QStringLiteral("abc"));
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const auto messages = dialogs_->messages();
        QCOMPARE(messages.size(), std::size_t{1});
        QCOMPARE(messages[0].kind, QStringLiteral("error"));
        QCOMPARE(messages[0].title, QStringLiteral("Error"));
        QCOMPARE(messages[0].text, QStringLiteral("Could not add noise: could not convert string to float: 'abc'"));
        QCOMPARE(window_->status_text(), QStringLiteral("Error adding noise"));
        // Compares the handles, so the failed attempt must not even have replaced the buffer with
        // an equal one.
        QVERIFY(window_->session().state().working_signal == before);
        QVERIFY(!window_->session().state().has_noise);
    }

    // Guards a load that cleared has_noise but kept the old description.
    void loadingANewRecordingDropsTheNoise()
    {
        load(0.5, 1.0);
        add_noise_and_check();
        // Loads over a noisy state, with another amplitude, to see that flag, description, working
        // signal and label all go back together.
        load(0.25, 1.0);
        const auto& s = window_->session().state();
        QVERIFY(!s.has_noise);
        QVERIFY(s.noise_info.empty());
        // After a load both handles are the same buffer, whereas the reset test only asks for
        // equal samples.
        QVERIFY(s.working_signal == s.clean_recording);
        QCOMPARE(child<QLabel>("noise_status")->text(), QStringLiteral("❌ No noise added (clean audio)"));
    }

    void resetPutsTheCleanRecordingBack()
    {
        load(0.5, 1.0);
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // Filtered after the noise, because adding noise would discard the filtered result this
        // test needs.
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().filtered_audio);
        window_part<sorvane::NoisePanel>(*window_).reset_to_original();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const auto& s = window_->session().state();
        QVERIFY(*s.working_signal == *s.clean_recording);
        QVERIFY(!s.has_noise && s.noise_info.empty() && !s.filtered_audio);
        QCOMPARE(window_->status_text(), QStringLiteral("Audio reset to original clean version"));
        auto* status = child<QLabel>("noise_status");
        QCOMPARE(status->text(), QStringLiteral("❌ No noise added (clean audio)"));
        QCOMPARE(status->palette().color(QPalette::WindowText), QColor(QStringLiteral("gray")));

        // Without noise it still discards the filtered result.
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        window_part<sorvane::NoisePanel>(*window_).reset_to_original();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(!window_->session().state().filtered_audio);
        QCOMPARE(window_->status_text(), QStringLiteral("Audio reset to original clean version"));
    }
};

// Supplies main with an application object and runs the tests. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(NoiseGroupTest)
#include "test_noise_group.moc"
