// The spectrogram figure and the measured response on the Bode plot: what
// they draw, name and export.
#include "dsp/figure_csv.h"
#include "dsp/measured_response.h"
#include "figures/curve.h"
#include "figures/figure.h"
#include "figures/figure_builders.h"
#include "figures/figure_export.h"
#include "figures/spectrogram_figure.h"

#include <QtTest>

#include <cmath>
#include <numbers>

using namespace sorvane;

namespace {

// Columns of a half-scale sine cut into 512-sample windows. At the 8000 Hz the tests use, bins
// then lie 8000 / 512 = 15.625 Hz apart, and the frequency and title checks below count on that
// size.
std::shared_ptr<const Spectrogram> tone_columns(double f_hz, int rate, double seconds)
{
    Samples s(static_cast<std::size_t>(seconds * rate));
    // The phase is worked out afresh from n in double, so rounding does not build up along the
    // tone; only the finished sample is narrowed to float.
    for (std::size_t n = 0; n < s.size(); ++n)
        s[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * f_hz * static_cast<double>(n) / rate));
    SpectrogramSettings settings;
    settings.size = 512;
    return std::make_shared<const Spectrogram>(compute_spectrogram(s, rate, settings));
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Every slot builds its own figures, so the
// slots may run singly or in another order.
class ProbeFiguresTest : public QObject {
    Q_OBJECT

private slots:
    // Draws two panes, then works on that one figure throughout: the ranges set early on are still
    // expected after a pane has been replaced, so the order of the steps matters.
    void spectrogram_panes_share_their_axes_and_export_their_columns()
    {
        Figure figure;
        SpectrogramSettings settings;
        settings.size = 512;
        const SpectrogramFigureInput input{
            {{"Working signal", tone_columns(440, 8000, 2)}, {"Filtered result", tone_columns(880, 8000, 2)}},
            8000,
            2.0,
            settings};
        draw_spectrogram(figure, input, SpectrogramLook{});
        // These pointers are used again after set_spectrogram_pane, so replacing a pane must keep
        // the axis rects and change only what they show.
        const std::vector<QCPAxisRect*> areas = spectrogram_areas(figure);
        QCOMPARE(areas.size(), std::size_t{2});
        // One time axis: a zoom of one pane moves the other.
        areas[0]->axis(QCPAxis::atBottom)->setRange(0.5, 1.0);
        QCOMPARE(areas[1]->axis(QCPAxis::atBottom)->range().lower, 0.5);
        // The frequency axis is tried the other way round, from the second pane to the first, so a
        // link that only ran downwards from the first pane would fail here.
        areas[1]->axis(QCPAxis::atLeft)->setRange(100.0, 1000.0);
        QCOMPARE(areas[0]->axis(QCPAxis::atLeft)->range().upper, 1000.0);

        // The CSV: time, frequency, one column per pane, named with the scaling.
        const std::vector<CsvColumn> table = figure.csv_table();
        // Two shared columns, time and frequency, plus one level column for each of the two panes.
        QCOMPARE(table.size(), std::size_t{4});
        QCOMPARE(QString::fromStdString(table[0].header), QStringLiteral("time_s"));
        QCOMPARE(QString::fromStdString(table[3].header),
                 QStringLiteral("Filtered result (power_spectral_density_db)"));
        // A 512-sample window gives 512 / 2 + 1 = 257 bins. The table lists all the bins of one
        // time before the next, so row 257 + 28 is bin 28 of the second time, at 28 * 15.625 =
        // 437.5 Hz, the bin nearest the 440 Hz tone.
        const std::size_t bins = 257;
        QCOMPARE(table[1].value(bins + 28), 28.0 * 8000.0 / 512.0);   // frequency of bin 28 in column 1

        // A pane replaced keeps the view and changes the readout.
        set_spectrogram_pane(figure, 1, tone_columns(2000, 8000, 2));
        QCOMPARE(areas[0]->axis(QCPAxis::atBottom)->range().lower, 0.5);
        // 2000 Hz is exactly bin 128 (128 * 15.625), so the readout can show the frequency
        // unrounded. The expected text ends in a minus sign: the level must be negative, but its
        // value is left open.
        const QString readout = spectrogram_readout(figure, 1, 0.75, 2000.0);
        QVERIFY2(readout.contains(QStringLiteral("f = 2000.0 Hz   Filtered result: -")), qPrintable(readout));
        // The readout of the figure itself, at a point of the second pane.
        figure.replot(QCustomPlot::rpImmediateRefresh);   // lays the panes out
        // The centre is in widget pixels, which mean nothing until the replot has given the pane
        // its size.
        const QPointF centre = areas[1]->rect().center();
        QVERIFY2(figure.readout_at(centre).startsWith(QStringLiteral("t = ")), qPrintable(figure.readout_at(centre)));
    }

    // Runs the same checks on a fresh figure for each frequency scale. The greyscale rides along
    // with the logarithmic case, so both colour maps are drawn without trying every pairing.
    void the_axis_scales_and_colours_draw_and_name_themselves()
    {
        struct Case {
            FrequencyScale scale;
            SpectrogramColours colours;
            QString name;
        };
        for (const Case& c : {Case{FrequencyScale::linear, SpectrogramColours::perceptual, QStringLiteral("linear")},
                              Case{FrequencyScale::logarithmic, SpectrogramColours::greyscale, QStringLiteral("log")},
                              Case{FrequencyScale::mel, SpectrogramColours::perceptual, QStringLiteral("mel")}}) {
            Figure figure;
            SpectrogramLook look;
            look.scale = c.scale;
            look.colours = c.colours;
            // A top of 0 dB and a range of 80 dB must give a colour scale from 0 - 80 = -80 to 0,
            // whatever the levels in the data; checked on the map below.
            look.db_top = 0.0;
            look.db_range = 80.0;
            draw_spectrogram(figure, {{{"Working signal", tone_columns(1000, 8000, 1)}}, 8000, 1.0, {}}, look);
            QCPAxis* y = spectrogram_areas(figure).front()->axis(QCPAxis::atLeft);
            // Compares two truths, so it also fails if the linear or the mel case gets a
            // logarithmic axis.
            QCOMPARE(y->scaleType() == QCPAxis::stLogarithmic, c.scale == FrequencyScale::logarithmic);
            // The top of the axis is half the sample rate, 8000 / 2 = 4000 Hz, converted to mel.
            if (c.scale == FrequencyScale::mel)
                QCOMPARE(y->range().upper, hz_to_mel(4000.0));   // mel coordinates, labelled in Hz
            // The cast gives null if the first plottable is not a colour map; QVERIFY then leaves
            // the slot before the pointer is used.
            auto* map = qobject_cast<QCPColorMap*>(figure.plottable(0));
            QVERIFY(map != nullptr);
            QCOMPARE(map->dataRange().lower, -80.0);
            QCOMPARE(map->dataRange().upper, 0.0);
            const QImage image = render_figure(figure, 100.0);
            QVERIFY(!image.isNull());
            QVERIFY(image.save(QDir::temp().filePath(QStringLiteral("sorvane_spectrogram_%1.png").arg(c.name))));
            // The title names the columns' own settings, not the input's defaults.
            auto* title = qobject_cast<QCPTextElement*>(figure.plotLayout()->element(0, 0));
            QVERIFY(title != nullptr);
            QCOMPARE(title->text(), QStringLiteral("Spectrogram: Hann window, 512 samples, 75% overlap"));
        }
        // The greyscale runs from black to white; the perceptual map's
        // lightness rises from its darkest to its brightest colour.
        QCPColorGradient grey = spectrogram_gradient(SpectrogramColours::greyscale);
        QCOMPARE(QColor(grey.color(0.0, QCPRange(0, 1))).lightness(), 0);
        QCOMPARE(QColor(grey.color(1.0, QCPRange(0, 1))).lightness(), 255);
        QCPColorGradient ramp = spectrogram_gradient(SpectrogramColours::perceptual);
        // Starts below any colour value, so the first step passes whatever the darkest colour is.
        int previous = -1;
        for (double v = 0.0; v <= 1.0; v += 0.1) {
            // value() is the largest of the red, green and blue parts, 0 to 255. A dip of up to 8
            // between steps is let through: after 205, 197 passes and 196 fails.
            const int value = QColor(ramp.color(v, QCPRange(0, 1))).value();
            QVERIFY2(value >= previous - 8, qPrintable(QString::number(v)));
            previous = value;
        }
    }

    void the_measured_response_is_a_third_curve_with_its_own_legend_entry()
    {
        // Read with the highest power first, the zero lies at sqrt(98696.044) = 314.159 rad/s,
        // which is 50 Hz; the damping term 31.4159 is a tenth of that, a Q of 10.
        const AnalogFilter notch{{1.0, 0.0, 98696.044}, {1.0, 31.4159, 98696.044}};
        const DigitalDesign design{44100, 50.0};
        const MeasuredResponse measured = measure_response(notch, design);
        Figure figure;
        draw_bode(figure, notch, 44100, design, &measured);
        int measured_curves = 0;
        for (int i = 0; i < figure.plottableCount(); ++i) {
            // Plottables of other types give null here and are passed over.
            auto* curve = dynamic_cast<Curve*>(figure.plottable(i));
            if (curve != nullptr && curve->name() == QStringLiteral("Measured (sweep)")) {
                ++measured_curves;
                QCOMPARE(curve->style(), Curve::Style::dots);
            }
        }
        QCOMPARE(measured_curves, 2);   // magnitude above, phase below
        bool in_legend = false;
        // Searches the figure's whole object tree, so the test does not depend on which legend
        // holds the entry; one match in any of them is enough.
        for (QCPLegend* legend : figure.findChildren<QCPLegend*>()) {
            for (int i = 0; i < legend->itemCount(); ++i) {
                auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
                in_legend = in_legend || (item != nullptr && item->plottable()->name() == QStringLiteral("Measured (sweep)"));
            }
        }
        QVERIFY(in_legend);
        const QImage image = render_figure(figure, 100.0);
        QVERIFY(image.save(QDir::temp().filePath(QStringLiteral("sorvane_bode_measured.png"))));
        // Without a measurement the figure is as before: no such curve.
        draw_bode(figure, notch, 44100, design);
        // The same figure was drawn again, so this also shows that draw_bode removes the measured
        // curves of the drawing before.
        for (int i = 0; i < figure.plottableCount(); ++i)
            QVERIFY(figure.plottable(i)->name() != QStringLiteral("Measured (sweep)"));
    }
};

// Supplies main() and the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(ProbeFiguresTest)
#include "test_probe_figures.moc"
