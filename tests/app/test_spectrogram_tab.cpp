// The "Spectrogram" tab on its own: panes computed off the GUI thread and
// drawn as they arrive, only the changed pane recomputed after a new
// filtered result, the view's range followed at one column per pixel, the
// readout under the pointer, and the marks of the playback.
#include "app/panels/spectrogram_tab.h"
#include "dsp/figure_csv.h"
#include "figures/figure.h"
#include "figures/figure_export.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace sorvane;

namespace {

SampleBuffer tone(double f_hz, int rate, double seconds, double amplitude = 0.5)
{
    Samples s(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < s.size(); ++n)
        s[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * f_hz * static_cast<double>(n) / rate));
    return make_buffer(std::move(s));
}

bool wait_ready(SpectrogramTab& tab)
{
    if (!tab.computing())
        return true;
    QSignalSpy ready(&tab, &SpectrogramTab::panes_ready);
    return ready.wait(10000);
}

}  // namespace

class SpectrogramTabTest : public QObject {
    Q_OBJECT

private slots:
    void panes_arrive_in_the_background_and_show_their_tones()
    {
        SpectrogramTab tab;
        tab.resize(1000, 700);
        tab.show();
        const int rate = 8000;
        tab.show_signals(tone(500, rate, 3), tone(1000, rate, 3), tone(2000, rate, 3), rate);
        QVERIFY(tab.computing());   // the call returned before the panes were computed
        QVERIFY(wait_ready(tab));
        QCOMPARE(tab.computations(), (std::array<int, 3>{1, 1, 1}));
        QCOMPARE(spectrogram_areas(*tab.figure()).size(), std::size_t{3});

        // The readout names the pane under the pointer and its level: the
        // working signal's tone at 1 kHz, nothing loud at 3 kHz.
        const QString at_tone = spectrogram_readout(*tab.figure(), 1, 1.5, 1000.0);
        QVERIFY2(at_tone.startsWith(QStringLiteral("t = 1.")), qPrintable(at_tone));
        QVERIFY2(at_tone.contains(QStringLiteral("f = 1000.0 Hz   Working signal: -")), qPrintable(at_tone));
        const double loud = at_tone.section(QStringLiteral(": "), 1).section(QLatin1Char(' '), 0, 0).toDouble();
        const QString away = spectrogram_readout(*tab.figure(), 1, 1.5, 3000.0);
        const double quiet = away.section(QStringLiteral(": "), 1).section(QLatin1Char(' '), 0, 0).toDouble();
        QVERIFY2(loud > quiet + 60.0, qPrintable(at_tone + QStringLiteral(" / ") + away));

        // The figure's table holds every pane's column.
        const std::vector<CsvColumn> table = tab.figure()->csv_table();
        QCOMPARE(table.size(), std::size_t{5});
        QCOMPARE(QString::fromStdString(table[2].header),
                 QStringLiteral("Clean recording (power_spectral_density_db)"));

        // The picture: three panes of colour.
        const QImage image = render_figure(*tab.figure(), 100.0);
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QDir::temp().filePath(QStringLiteral("sorvane_spectrogram_tab.png"))));
    }

    void a_new_filtered_result_recomputes_its_pane_alone()
    {
        SpectrogramTab tab;
        tab.resize(1000, 700);
        const int rate = 8000;
        const SampleBuffer clean = tone(500, rate, 2);
        const SampleBuffer working = tone(1000, rate, 2);
        tab.show_signals(clean, working, tone(2000, rate, 2), rate);
        QVERIFY(wait_ready(tab));
        tab.show_signals(clean, working, tone(3000, rate, 2), rate);
        QVERIFY(wait_ready(tab));
        QCOMPARE(tab.computations(), (std::array<int, 3>{1, 1, 2}));
        const QString filtered = spectrogram_readout(*tab.figure(), 2, 1.0, 3000.0);
        QVERIFY2(filtered.contains(QStringLiteral("Filtered result: -")), qPrintable(filtered));

        // The look recomputes nothing; the transform's settings recompute all.
        SpectrogramLook look = tab.look();
        look.scale = FrequencyScale::logarithmic;
        look.colours = SpectrogramColours::greyscale;
        tab.set_look(look);
        QVERIFY(!tab.computing());
        QCOMPARE(tab.computations(), (std::array<int, 3>{1, 1, 2}));
        SpectrogramSettings settings = tab.settings();
        settings.size = 512;
        tab.set_settings(settings);
        QVERIFY(wait_ready(tab));
        QCOMPARE(tab.computations(), (std::array<int, 3>{2, 2, 3}));

        // One pane shown: only it is computed after the next change.
        tab.set_panes(SpectrogramTab::Panes::filtered);
        QCOMPARE(spectrogram_areas(*tab.figure()).size(), std::size_t{1});
        tab.show_signals(tone(700, rate, 2), working, tone(1500, rate, 2), rate);
        QVERIFY(wait_ready(tab));
        QCOMPARE(tab.computations(), (std::array<int, 3>{2, 2, 4}));
    }

    void the_time_view_is_followed_at_one_column_per_pixel()
    {
        SpectrogramTab tab;
        tab.resize(1000, 700);
        tab.show();
        const int rate = 8000;
        tab.show_signals(nullptr, tone(1000, rate, 60), nullptr, rate);
        QVERIFY(wait_ready(tab));
        QSignalSpy told(&tab, &SpectrogramTab::time_view_changed);

        tab.set_time_view(10.0, 12.0);
        QTRY_COMPARE(tab.computations()[1], 2);
        QVERIFY(wait_ready(tab));
        const auto [from, to] = spectrogram_time_range(*tab.figure());
        QCOMPARE(from, 10.0);
        QCOMPARE(to, 12.0);
        QTest::qWait(150);
        QCOMPARE(told.count(), 0);   // not echoed back to the plot it came from
        // Columns in the view now: at 2 s the frames (hop 512) are fewer than
        // the pixels, so every frame of the range is there.
        const QString readout = spectrogram_readout(*tab.figure(), 1, 11.0, 1000.0);
        QVERIFY2(readout.startsWith(QStringLiteral("t = 1")), qPrintable(readout));
        QVERIFY(spectrogram_readout(*tab.figure(), 1, 30.0, 1000.0).isEmpty());   // not computed there

        // A zoom here is announced.
        spectrogram_areas(*tab.figure()).front()->axis(QCPAxis::atBottom)->setRange(5.0, 25.0);
        QVERIFY(told.wait(2000));
        QCOMPARE(told.last().at(0).toDouble(), 5.0);
        QCOMPARE(told.last().at(1).toDouble(), 25.0);
    }

    void playback_marks_show_in_every_pane_and_survive_a_redraw()
    {
        SpectrogramTab tab;
        tab.resize(1000, 700);
        const int rate = 8000;
        tab.show_signals(tone(500, rate, 2), tone(1000, rate, 2), tone(2000, rate, 2), rate);
        QVERIFY(wait_ready(tab));
        tab.set_segment(std::pair{0.5, 1.0});
        tab.set_playhead(0.75);
        const auto count_visible_lines = [&] {
            int lines = 0;
            for (int i = 0; i < tab.figure()->itemCount(); ++i) {
                auto* line = qobject_cast<QCPItemStraightLine*>(tab.figure()->item(i));
                if (line != nullptr && line->visible())
                    ++lines;
            }
            return lines;
        };
        QCOMPARE(count_visible_lines(), 3);   // a playhead in each pane
        SpectrogramLook look = tab.look();
        look.scale = FrequencyScale::logarithmic;   // a log axis: the lines stay vertical and finite
        tab.set_look(look);
        QCOMPARE(count_visible_lines(), 3);
        tab.set_playhead(std::nullopt);
        QCOMPARE(count_visible_lines(), 0);
    }

    void destroying_the_tab_while_it_computes_waits_for_its_threads()
    {
        auto tab = std::make_unique<SpectrogramTab>();
        tab->resize(1000, 700);
        tab->show_signals(tone(500, 48000, 30), tone(1000, 48000, 30), tone(2000, 48000, 30), 48000);
        QVERIFY(tab->computing());
        tab.reset();   // must neither crash nor deliver to the dead tab
        QTest::qWait(50);
    }
};

QTEST_MAIN(SpectrogramTabTest)
#include "test_spectrogram_tab.moc"
