/*
 * Drives the real main window through its last tab, which stays locked until a stored access code
 * is entered and then shows a report on the current filter. Most tests store a code, build the
 * window with start(), act on widgets found by object name, and compare texts, tab titles and
 * session state. The order matters: the settings folder is redirected once before the first use of
 * QSettings, and init() removes the stored code before a test stores its own. Loading and
 * filtering run in the background, so tests call wait_for_work() before they read the session.
 * cleanup() destroys the window so that the next test starts from a new one.
 */
#include "app/window_parts.h"
#include "dsp/report.h"
#include "access/access_code.h"
#include "app/main_window.h"
#include "figures/figure.h"
#include "base/error.h"
#include "recording_dialogs.h"
#include "support/wav_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <sstream>

using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

namespace {

// The wrong codes in the tests are built from this one (last digit changed, a blank added, a digit
// missing), so a new value means changing those strings as well.
const QString kCode = QStringLiteral("482913");

// Opens the user's settings under the organisation and application name "Sorvane". The first call
// must come after initTestCase() has redirected the settings folder. QSettings cannot be copied,
// so the object has to be built directly in the return statement.
QSettings user_settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Sorvane"),
                     QStringLiteral("Sorvane"));
}

}  // namespace

class AnalysisTabTest : public QObject {
    Q_OBJECT

private:
    // Must live as long as the test object: the directory is deleted with it, and the settings
    // file lies inside.
    QTemporaryDir config_home_;
    TempDir files_;
    std::unique_ptr<sorvane::MainWindow> window_;
    std::shared_ptr<RecordingDialogs> dialogs_;

    // A failing QVERIFY returns from the function it stands in, here start(), so the failure is
    // recorded while the calling test goes on to its next line.
    void start()
    {
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
    }

    // These accessors search the current window at each call instead of keeping pointers, because
    // the window is replaced between tests and once inside rendersBothPages(). findChild gives
    // null when no widget has the name.
    QTabWidget* tabs() { return window_->findChild<QTabWidget*>(QStringLiteral("tabs")); }
    QLineEdit* entry() { return window_->findChild<QLineEdit*>(QStringLiteral("password_entry")); }
    QLabel* status_label() { return window_->findChild<QLabel*>(QStringLiteral("password_status")); }
    QTextEdit* text_box() { return window_->findChild<QTextEdit*>(QStringLiteral("tf_analysis")); }
    // The analysis tab is the last one, whatever tabs come before it.
    int last() { return tabs()->count() - 1; }
    // Counts the tabs with "Analysis" in their title. The locked title "Advanced Analysis" and the
    // unlocked title "Mathematical Analysis" both match, so a count of 1 before and after
    // unlocking shows that the locked tab does not stay beside the unlocked one.
    int analysis_tabs()
    {
        int n = 0;
        for (int i = 0; i < tabs()->count(); ++i)
            n += tabs()->tabText(i).contains(QStringLiteral("Analysis")) ? 1 : 0;
        return n;
    }

    // Replaces the whole entry text and presses Return. The key event is delivered before keyClick
    // returns, so callers can check the result on their next line. The button is the other way in
    // and is tested in unlockingBeforeAFilterShowsTheIntroduction().
    void attempt(const QString& text)
    {
        entry()->setText(text);
        QTest::keyClick(entry(), Qt::Key_Return);
    }

    // Writes one second of a mono sine and loads it through the audio panel. The rate is part of
    // the file name, so a test that loads at 8000 and then at 22050 gets two files, tone8000.wav
    // and tone22050.wav.
    void load_recording(int sample_rate = 8000)
    {
        std::vector<double> samples(static_cast<std::size_t>(sample_rate));
        // The step is 0.3 radians per sample whatever the rate, so the pitch moves with it: about
        // 382 Hz at 8000 samples per second and about 1053 Hz at 22050.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5 * std::sin(0.3 * static_cast<double>(i));
        const auto path = files_.path() / ("tone" + std::to_string(sample_rate) + ".wav");
        sorvane::testing::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, sample_rate, 1, samples);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        // The load runs in the background; without this wait the check for a working signal below
        // could run before the result is in the session.
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().working_signal);
    }

    void expect_locked()
    {
        QVERIFY(!window_part<sorvane::AnalysisTab>(*window_).analysis_unlocked());
        QCOMPARE(analysis_tabs(), 1);
        QCOMPARE(tabs()->tabText(last()), QStringLiteral("🔒 Advanced Analysis"));
    }

private slots:
    void initTestCase()
    {
        // Settings go to a private folder (before the first QSettings use).
        QVERIFY(config_home_.isValid());
        // On Unix, QSettings takes its user folder from this variable and remembers the path once
        // it is used, so setting it later would leave the tests on the real user's settings.
        qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8());
    }

    // Qt Test runs this before each test function and each data row, so a code stored by one test
    // cannot unlock the window of the next.
    void init()
    {
        user_settings().remove(QLatin1String(sorvane::kAccessCodeKey));
    }

    // Runs after each test, also after a failed one. rendersBothPages() calls it by hand as well;
    // the second reset() on an empty pointer does nothing.
    void cleanup()
    {
        window_.reset();
    }

    void hashIsSaltedAndVerifiesOnlyTheCode()
    {
        const QString first = sorvane::hash_access_code(kCode);
        const QString second = sorvane::hash_access_code(kCode);
        QVERIFY(first.startsWith(QStringLiteral("pbkdf2-sha256$")));
        QVERIFY(!first.contains(kCode));
        QVERIFY(first != second);  // a fresh salt each time
        QVERIFY(sorvane::verify_access_code(kCode, first));
        QVERIFY(sorvane::verify_access_code(kCode, second));
        // The match is exact: blanks around the code are not trimmed, and full-width digits do not
        // count as their ASCII forms.
        for (const QString& wrong : {QStringLiteral("482914"), QStringLiteral(" 482913"),
                                     QStringLiteral("482913 "), QString(), QStringLiteral("４８２９１３")})
            QVERIFY2(!sorvane::verify_access_code(wrong, first), qPrintable(wrong));
        // Malformed stored values have to fail even with the right code: nothing at all, the plain
        // code in place of a hash, a record with 0 in its second field, and a real hash that lost
        // its last four characters.
        for (const QString& broken : {QString(), QStringLiteral("482913"),
                                      QStringLiteral("pbkdf2-sha256$0$AAAA$AAAA"),
                                      first.left(first.size() - 4)})
            QVERIFY2(!sorvane::verify_access_code(kCode, broken), qPrintable(broken));
    }

    void storeWritesOnlyTheHashAndRejectsBadCodes()
    {
        sorvane::store_access_code(kCode);
        const QString stored = sorvane::configured_access_code_hash();
        QVERIFY(sorvane::verify_access_code(kCode, stored));
        QSettings s = user_settings();
        // Reads the settings file as raw text, so the check covers what is on disk and not what
        // QSettings holds in memory.
        std::ifstream file(s.fileName().toStdString());
        std::stringstream content;
        content << file.rdbuf();
        // Without this check a missing or empty file would pass the search below, since the code
        // is not found in an empty string either.
        QVERIFY(!content.str().empty());
        QVERIFY(content.str().find(kCode.toStdString()) == std::string::npos);
        for (const QString& bad : {QStringLiteral("12345"), QStringLiteral("1234567"),
                                   QStringLiteral("12a456"), QStringLiteral("")})
            QVERIFY_THROWS_EXCEPTION(sorvane::Error, sorvane::store_access_code(bad));
        // The rejected codes (five digits, seven digits, a letter, empty) must leave the earlier
        // hash in place.
        QCOMPARE(sorvane::configured_access_code_hash(), stored);
    }

    void withoutAConfiguredCodeNothingUnlocks()
    {
        start();
        auto* hint = window_->findChild<QLabel*>(QStringLiteral("access_code_hint"));
        // isHidden() looks at the label's own hidden flag. isVisible() would also be false just
        // because the tab with the label is not the current one.
        QVERIFY(hint && !hint->isHidden());
        QVERIFY(hint->text().contains(QStringLiteral("sorvane-cli set-access-code")));
        // With nothing stored, even the code that the other tests use is refused, and an empty
        // entry does not match the empty setting.
        for (const QString& code : {QString(), QStringLiteral("000000"), kCode}) {
            attempt(code);
            expect_locked();
            QCOMPARE(status_label()->text(), QStringLiteral("❌ No access code is configured"));
        }
    }

    void wrongCodesShowTheMessageAndClearTheEntry_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank before") << QStringLiteral(" 482913");
        QTest::newRow("blank after") << QStringLiteral("482913 ");
        QTest::newRow("one digit off") << QStringLiteral("482914");
        QTest::newRow("too short") << QStringLiteral("48291");
    }

    void wrongCodesShowTheMessageAndClearTheEntry()
    {
        QFETCH(QString, code);
        sorvane::store_access_code(kCode);
        start();
        auto* hint = window_->findChild<QLabel*>(QStringLiteral("access_code_hint"));
        QVERIFY(hint->isHidden());
        // Remembered so the test can show that a wrong code is reported beside the entry only: the
        // window's status text stays as it was and no dialog opens.
        const QString status_before = window_->status_text();
        attempt(code);
        expect_locked();
        QCOMPARE(status_label()->text(), QStringLiteral("❌ Incorrect access code"));
        QVERIFY(status_label()->styleSheet().contains(QStringLiteral("red")));
        QVERIFY(entry()->text().isEmpty());
        QCOMPARE(window_->status_text(), status_before);
        QVERIFY(dialogs_->messages().empty());
        QVERIFY(entry()->echoMode() == QLineEdit::Password);
    }

    // Guards the message vanishing 3 s after the first of two attempts.
    void messageStaysThreeSecondsAfterTheLatestAttempt()
    {
        sorvane::store_access_code(kCode);
        start();
        attempt(QStringLiteral("111111"));
        QTest::qWait(1500);
        attempt(QStringLiteral("222222"));
        auto* timer = status_label()->findChild<QTimer*>();
        QVERIFY(timer && timer->isActive());
        // The second attempt comes 1.5 s after the first. A timer still running from the first
        // would have at most about 1.5 s left, so more than 2.5 s proves that it was restarted.
        QVERIFY(timer->remainingTime() > 2500);
        QTest::qWait(2000);  // 3.5 s after the first attempt
        QCOMPARE(status_label()->text(), QStringLiteral("❌ Incorrect access code"));
        // About 1 s of the 3 s remains here, and the timeout leaves room for a slow machine. The
        // text goes, while the red style stays on the empty label.
        QTRY_VERIFY_WITH_TIMEOUT(status_label()->text().isEmpty(), 3000);
        QVERIFY(status_label()->styleSheet().contains(QStringLiteral("red")));
    }

    void unlockingBeforeAFilterShowsTheIntroduction()
    {
        sorvane::store_access_code(kCode);
        start();
        const QString introduction = text_box()->toPlainText();
        QVERIFY(introduction.startsWith(QStringLiteral("🎯 TRANSFER FUNCTION ANALYSIS\n\nThis tab provides:\n")));
        QVERIFY(introduction.endsWith(QStringLiteral(
            "• Check how different coefficients affect stability\n")));
        // The two blanks before the line break are part of the expected text; an editor that
        // strips trailing blanks would break this check.
        QVERIFY(introduction.contains(QStringLiteral("presentation slides  \n")));

        auto* button = window_->findChild<QPushButton*>(QStringLiteral("access_analysis_button"));
        QCOMPARE(button->text(), QStringLiteral("🔓 Access Analysis"));
        entry()->setText(kCode);
        QTest::mouseClick(button, Qt::LeftButton);

        QVERIFY(window_part<sorvane::AnalysisTab>(*window_).analysis_unlocked());
        QCOMPARE(analysis_tabs(), 1);
        QCOMPARE(tabs()->tabText(last()), QStringLiteral("📊 Mathematical Analysis"));
        QCOMPARE(tabs()->currentIndex(), last());
        // The text box found by name must lie inside the page now shown last, so the user sees the
        // same box that the tests read.
        QVERIFY(tabs()->widget(last())->isAncestorOf(text_box()));
        QCOMPARE(window_->status_text(), QStringLiteral("🔓 Advanced mathematical analysis unlocked!"));
        // There is no filter yet, so unlocking has nothing to report on and leaves the
        // introduction standing.
        QCOMPARE(text_box()->toPlainText(), introduction);
        QVERIFY(text_box()->isReadOnly());

        // A second unlock changes nothing.
        const int count = tabs()->count();
        window_part<sorvane::AnalysisTab>(*window_).unlock_analysis_tab();
        QCOMPARE(tabs()->count(), count);
    }

    void reportFollowsTheFilterOnlyWhileUnlocked()
    {
        sorvane::store_access_code(kCode);
        start();
        load_recording();
        const QString introduction = text_box()->toPlainText();
        window_part<sorvane::PresetsPanel>(*window_).load_preset("bandstop");
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().current_filter);
        QCOMPARE(text_box()->toPlainText(), introduction);  // locked: untouched

        attempt(kCode);
        QVERIFY(window_part<sorvane::AnalysisTab>(*window_).analysis_unlocked());
        const auto& s = window_->session().state();
        // Builds the report afresh at each call, so the same lambda serves for the band-stop and
        // later for the band-pass filter. It dereferences the filter and the sample rate, so both
        // must be set before it is called.
        const auto expected = [&] {
            return QString::fromStdString(sorvane::build_report(
                {*s.current_filter, *s.sample_rate, s.working_signal, s.filtered_audio, s.has_noise}));
        };
        // The filter was applied while the tab was locked, so the unlocking itself has to write
        // the report.
        QCOMPARE(text_box()->toPlainText(), expected());
        QVERIFY(text_box()->toPlainText().contains(QStringLiteral("  → Detected filter type: Band-Stop/Notch\n")));
        QVERIFY(text_box()->toPlainText().contains(QStringLiteral("  → Energy preservation: ")));
        QVERIFY(text_box()->isReadOnly());

        window_part<sorvane::PresetsPanel>(*window_).load_preset("bandpass");
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(text_box()->toPlainText(), expected());
        QVERIFY(text_box()->toPlainText().contains(QStringLiteral("  → Detected filter type: Band-Pass\n")));
    }

    // A new recording keeps the filter; the Bode plot and the report follow
    // its sample rate (they were left drawn for the old one).
    void loadingAtANewRateRedrawsBodeAndReport()
    {
        sorvane::store_access_code(kCode);
        start();
        load_recording(8000);
        window_part<sorvane::PresetsPanel>(*window_).load_preset("bandstop");
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        attempt(kCode);
        auto* bode = window_->findChild<sorvane::Figure*>(QStringLiteral("bode_fig"));
        // The frequency axis ends at half the sample rate: 8000 / 2 = 4000 here, and 22050 / 2 =
        // 11025 after the second load.
        QCOMPARE(bode->axisRect(0)->axis(QCPAxis::atBottom)->range().upper, 4000.0);

        load_recording(22050);
        const auto& s = window_->session().state();
        QVERIFY(s.current_filter);
        // The new recording drops the old filtered sound but keeps the filter, so the report
        // expected below is built without filtered audio.
        QVERIFY(!s.filtered_audio);
        QCOMPARE(*s.sample_rate, 22050);
        // Still two axis rects: the redraw replaces the old plot and does not add to it.
        QCOMPARE(bode->axisRectCount(), 2);
        QCOMPARE(bode->axisRect(0)->axis(QCPAxis::atBottom)->range().upper, 11025.0);
        QCOMPARE(text_box()->toPlainText(),
                 QString::fromStdString(sorvane::build_report(
                     {*s.current_filter, *s.sample_rate, s.working_signal, s.filtered_audio, s.has_noise})));
    }

    // Renders the lock page (without and with a configured code) and the report
    // page for a look (written next to the test binary).
    void rendersBothPages()
    {
        start();
        tabs()->setCurrentIndex(last());
        QVERIFY(window_->grab().save(QStringLiteral("analysis_lock_page_no_code.png")));
        // The first window has to go before the code is stored, so that the second one is built
        // with a code configured and shows the other form of the lock page.
        cleanup();

        sorvane::store_access_code(kCode);
        start();
        tabs()->setCurrentIndex(last());
        // A wrong code on purpose, so that the picture includes the error message.
        attempt(QStringLiteral("000000"));
        QVERIFY(window_->grab().save(QStringLiteral("analysis_lock_page.png")));
        load_recording();
        window_part<sorvane::PresetsPanel>(*window_).load_preset("bandstop");
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        attempt(kCode);
        QVERIFY(window_->grab().save(QStringLiteral("analysis_report_page.png")));
    }
};

QTEST_MAIN(AnalysisTabTest)
#include "test_analysis_tab.moc"
