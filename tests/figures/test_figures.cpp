#include "base/error.h"
#include "base/text_format.h"
#include "dsp/signal_difference.h"
#include "figures/cached_grid.h"
#include "figures/curve.h"
#include "figures/figure.h"
#include "figures/figure_builders.h"
#include "figures/figure_export.h"
#include "dsp/spectrum.h"
#include "dsp/figure_csv.h"
#include "dsp/figure_text.h"
#include "figures/text_box.h"
#include "dsp/filter_design.h"
#include "figures/design_overlays.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <new>
#include <numbers>
#include <random>

using namespace sorvane;

namespace {

SampleBuffer tone(int rate, std::size_t n, double f_hz, double amplitude = 0.5)
{
    Samples s(n);
    for (std::size_t m = 0; m < n; ++m)
        s[m] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * f_hz
                                                       * static_cast<double>(m) / rate));
    return make_buffer(std::move(s));
}

QStringList box_texts(Figure& figure)
{
    QStringList texts;
    for (int i = 0; i < figure.itemCount(); ++i)
        if (auto* box = dynamic_cast<TextBox*>(figure.item(i)))
            texts << box->text();
    return texts;
}

QList<Curve*> curves(Figure& figure)
{
    QList<Curve*> out;
    for (int i = 0; i < figure.plottableCount(); ++i)
        if (auto* c = dynamic_cast<Curve*>(figure.plottable(i)))
            out << c;
    return out;
}

QStringList names(const QList<Curve*>& list)
{
    QStringList out;
    for (Curve* c : list)
        out << c->name();
    return out;
}


// The largest difference of any colour channel between two images of one
// size (-1 when the sizes differ).
int max_channel_difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            most = std::max({most, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                             std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return most;
}

QImage replotted(Figure& figure)
{
    figure.replot(QCustomPlot::rpImmediateRefresh);
    return figure.grab().toImage();
}

}  // namespace

class FigureTest : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyAndClears()
    {
        Figure figure;
        QCOMPARE(figure.size(), QSize(1000, 600));
        QVERIFY(!figure.has_plot_area());
        draw_waveform(figure, {nullptr, nullptr, 8000, false, ""});
        QVERIFY(!figure.has_plot_area());
        draw_bode(figure, {{1}, {1, 1}}, 8000);
        QCOMPARE(figure.axisRectCount(), 2);
        figure.clear_figure();
        QVERIFY(!figure.has_plot_area());
        QCOMPARE(figure.itemCount(), 0);
        QCOMPARE(figure.plottableCount(), 0);
    }

    void boxesAndCurvesFollowTheState_data()
    {
        QTest::addColumn<bool>("noise");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QStringList>("spectrum_boxes");
        QTest::addColumn<QStringList>("curve_names");
        const QString explanation = QString::fromStdString(spectrum_explanation(false));
        const QStringList one{QStringLiteral("Original Audio")};
        const QStringList two{QStringLiteral("Original Audio"), QStringLiteral("Filtered Audio")};
        QTest::newRow("clean") << false << false << QStringList{} << one;
        QTest::newRow("noisy") << true << false
                               << QStringList{QStringLiteral("Audio includes Gaussian noise (SNR: 20.0 dB)")}
                               << one;
        QTest::newRow("filtered") << false << true
                                  << QStringList{QStringLiteral("Avg. spectral change: +6.0 dB (as played)"), explanation}
                                  << two;
        QTest::newRow("noisy and filtered")
            << true << true
            << QStringList{QStringLiteral("Avg. spectral change: +6.0 dB (as played)\n(Audio includes noise: SNR: 20.0 dB)"),
                           explanation}
            << two;
    }

    void boxesAndCurvesFollowTheState()
    {
        QFETCH(bool, noise);
        QFETCH(bool, filtered);
        QFETCH(QStringList, spectrum_boxes);
        QFETCH(QStringList, curve_names);
        // The filtered signal is the working one at twice the amplitude:
        // +6.02 dB on every bin (a random signal keeps every bin far above
        // the guard).
        const int rate = 8000;
        Samples random(4000);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-0.25f, 0.25f);
        for (float& v : random)
            v = u(rng);
        const SampleBuffer working = make_buffer(random);
        Samples doubled(*working);
        for (float& v : doubled)
            v *= 2;
        const AudioPlotInput input{working, filtered ? make_buffer(doubled) : nullptr, rate, noise,
                                   "SNR: 20.0 dB"};

        Figure spectrum;
        SpectrumCalculator spectra;
        draw_spectrum(spectrum, input, spectra);
        QCOMPARE(box_texts(spectrum), spectrum_boxes);
        QCOMPARE(names(curves(spectrum)), curve_names);
        QCOMPARE(spectrum.axisRect(0)->axis(QCPAxis::atBottom)->range(), QCPRange(0, 4000));

        Figure waveform;
        draw_waveform(waveform, input);
        const QStringList boxes = box_texts(waveform);
        QCOMPARE(boxes.size(), filtered ? 2 : 1);
        QVERIFY(boxes.last().contains(noise ? QStringLiteral("• Gaussian noise added (SNR: 20.0 dB)")
                                            : QStringLiteral("• Clean audio (no noise)")));
        if (filtered)
            QCOMPARE(boxes.first(), QString::fromStdString(
                                        "Max difference: " + fixed(max_abs_difference(*working, doubled), 3)));
        QCOMPARE(names(curves(waveform)), curve_names);
        QCOMPARE(waveform.axisRect(0)->axis(QCPAxis::atBottom)->range(), QCPRange(0, 0.5));
    }

    // Bins above the visible 20 kHz still count for the vertical range.
    void spectrumRangeCoversBinsBeyondTheView()
    {
        const int rate = 44100;
        const SampleBuffer working = tone(rate, 44100, 21000, 0.9);
        Figure figure;
        SpectrumCalculator spectra;
        draw_spectrum(figure, {working, nullptr, rate, false, ""}, spectra);
        QCOMPARE(figure.axisRect(0)->axis(QCPAxis::atBottom)->range(), QCPRange(0, 20000));
        const double peak_db = 20 * std::log10(0.9 * 44100 / 2);
        QVERIFY(figure.axisRect(0)->axis(QCPAxis::atLeft)->range().upper > peak_db);
    }

    // Curves denser than the plot is wide reach the painter as per-column
    // extremes; zooming in gives back the samples themselves, and a double
    // click's reset brings back the builder's ranges.
    void denseCurvesAreReducedAndZoomRecomputes()
    {
        const int rate = 44100;
        const SampleBuffer working = tone(rate, 1'323'000, 50);
        Figure figure;
        draw_waveform(figure, {working, working, rate, false, ""});
        figure.replot(QCustomPlot::rpImmediateRefresh);
        // Device columns: the plot area's width, give or take the pixel that
        // sub-pixel alignment of the painter can add.
        const int width = figure.axisRect(0)->width() + 1;
        for (Curve* c : curves(figure)) {
            QVERIFY(c->last_drawn_points() <= 2 * static_cast<std::size_t>(width));
            QVERIFY(c->last_drawn_points() >= static_cast<std::size_t>(width));
        }
        QCPAxis* x = figure.axisRect(0)->axis(QCPAxis::atBottom);
        // 100 samples in view, and one more each side.
        x->setRange(1.0 + 0.5 / rate, 1.0 + 100.5 / rate);
        figure.replot(QCustomPlot::rpImmediateRefresh);
        for (Curve* c : curves(figure))
            QCOMPARE(c->last_drawn_points(), std::size_t{100 + 2});

        figure.reset_view();
        QCOMPARE(x->range(), QCPRange(0, 30));
        QVERIFY(figure.readout_at(figure.axisRect(0)->rect().center()).startsWith(QStringLiteral("t = ")));
        QVERIFY(figure.readout_at(QPointF(1, 1)).isEmpty());
    }

    // The wheel zooms the horizontal axis over the plot area and the
    // vertical one over its axis or with Ctrl; nothing pans or zooms past the
    // data (no negative frequencies); a right drag zooms to its box; a double
    // click restores the default view.
    void steeringStopsAtTheDataAndResets()
    {
        const int rate = 8000;
        const SampleBuffer working = tone(rate, 8000, 440);
        Figure figure;
        figure.show();
        SpectrumCalculator spectra;
        draw_spectrum(figure, {working, working, rate, false, ""}, spectra);
        figure.replot(QCustomPlot::rpImmediateRefresh);
        QCPAxisRect* area = figure.axisRect(0);
        QCPAxis* x = area->axis(QCPAxis::atBottom);
        QCPAxis* y = area->axis(QCPAxis::atLeft);
        const QCPRange home_x = x->range();
        const QCPRange home_y = y->range();
        const QPointF centre = area->rect().center();
        const auto wheel = [&](QPointF at, int delta, Qt::KeyboardModifiers modifiers) {
            QWheelEvent event(at, figure.mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton,
                              modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&figure, &event);
        };
        wheel(centre, 240, Qt::NoModifier);
        QVERIFY(x->range().size() < home_x.size() * 0.8);
        QCOMPARE(y->range(), home_y);
        const QCPRange zoomed_x = x->range();
        wheel(QPointF(area->rect().left() - 20, centre.y()), 240, Qt::NoModifier);
        QCOMPARE(x->range(), zoomed_x);
        QVERIFY(y->range().size() < home_y.size() * 0.8);
        wheel(centre, -240, Qt::ControlModifier);
        QCOMPARE(x->range(), zoomed_x);
        // Zooming out and panning stop at 0 Hz and the last bin.
        for (int i = 0; i < 20; ++i)
            wheel(centre, -480, Qt::NoModifier);
        QCOMPARE(x->range().lower, 0.0);
        QVERIFY(x->range().upper <= rate / 2.0);
        x->setRange(-1000, 500);
        QCOMPARE(x->range().lower, 0.0);
        QCOMPARE(x->range().size(), 1500.0);

        figure.reset_view();
        figure.zoom_to_box(area->rect().topLeft() + QPoint(100, 50),
                           area->rect().topLeft() + QPoint(300, 150));
        QVERIFY(x->range().lower > home_x.lower && x->range().upper < home_x.upper);
        QVERIFY(y->range().size() < home_y.size());
        QTest::mouseDClick(&figure, Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(x->range(), home_x);
        QCOMPARE(y->range(), home_y);
    }

    // Bode: one frequency axis for both areas, the digital response beside
    // H(s), and a readout with the curves' own values at the snapped point.
    void bodeSharesItsAxisAndReadsOutBothResponses()
    {
        Figure figure;
        figure.show();
        const AnalogFilter filter{{1}, {1, 1}};
        draw_bode(figure, filter, 8000, DigitalDesign{8000, 1.0});
        figure.replot(QCustomPlot::rpImmediateRefresh);
        QCOMPARE(figure.axisRectCount(), 2);
        const QStringList curve_names = names(curves(figure));
        QCOMPARE(curve_names.count(QStringLiteral("H(s), analog")), 2);
        QCOMPARE(curve_names.count(QStringLiteral("H(z), applied at 8000 Hz")), 2);
        QCPAxis* upper = figure.axisRect(0)->axis(QCPAxis::atBottom);
        QCPAxis* lower = figure.axisRect(1)->axis(QCPAxis::atBottom);
        upper->setRange(1, 100);
        QCOMPARE(lower->range(), QCPRange(1, 100));
        figure.reset_view();
        QCOMPARE(lower->range(), QCPRange(0.01, 4000));

        // Pointer on the magnitude curve at 1 Hz: the readout names the grid
        // point and the values of all four curves there.
        const BodeData data = bode_data_with_features(filter, 8000, DigitalDesign{8000, 1.0});
        const std::size_t i = 500;
        const QPointF at(upper->coordToPixel(data.f_hz[i]),
                         figure.axisRect(0)->axis(QCPAxis::atLeft)->coordToPixel(data.magnitude_db[i]));
        const QString text = figure.readout_at(at);
        QVERIFY2(text.startsWith(QStringLiteral("f = ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("|H(s)|: %1 dB").arg(data.magnitude_db[i], 0, 'f',
                                                                 std::abs(data.magnitude_db[i]) >= 100 ? 1 : 2)),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\u2220H(z): ")), qPrintable(text));
        QVERIFY(figure.readout_at(QPointF(1, 1)).isEmpty());
        // Its table is the Bode CSV.
        QCOMPARE(csv_text(figure.csv_table()), bode_csv_text(data));
    }

    // "Save All Plots" writes the default view whatever is zoomed on screen,
    // and leaves the zoom as it was.
    void exportsTheDefaultViewWhateverIsZoomed()
    {
        const int rate = 8000;
        Figure figure;
        draw_waveform(figure, {tone(rate, 8000, 50), nullptr, rate, false, ""});
        const QImage home = render_figure(figure, 100);
        QCPAxis* x = figure.axisRect(0)->axis(QCPAxis::atBottom);
        x->setRange(0.2, 0.3);
        QCOMPARE(render_figure(figure, 100), home);
        QVERIFY(render_figure(figure, 100, FigureView::shown) != home);
        QCOMPARE(x->range(), QCPRange(0.2, 0.3));
    }

    // The context menu saves through the window's dialogs: a cancelled
    // dialog writes nothing, a failure is reported, a path gets the table.
    void contextMenuSavesThroughTheHost()
    {
        struct Host : FigureMenuHost {
            QString answer;
            QStringList titles;
            QStringList errors;
            QString save_path(const QString& title, const QString&, const QStringList&) override
            {
                titles << title;
                return answer;
            }
            void report_error(const QString& message) override { errors << message; }
        } host;
        QTemporaryDir dir;
        Figure figure;
        figure.set_menu_host(&host);
        draw_bode(figure, {{1}, {1, 1}}, 8000);
        std::unique_ptr<QMenu> menu(figure.make_context_menu(nullptr));
        QStringList entries;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                entries << a->text();
        QCOMPARE(entries, (QStringList{QStringLiteral("Export data as CSV…"),
                                       QStringLiteral("Save this view…"),
                                       QStringLiteral("Reset view"),
                                       QStringLiteral("Fit to H")}));
        // "Fit to H" is one click in the menu: a decade below the pole at
        // 1/(2 pi) Hz, up to fs/2.
        QAction* fit = menu->actions().back();
        QVERIFY(fit->isCheckable() && !fit->isChecked());
        fit->trigger();
        QVERIFY(figure.alternative_view_chosen());
        QCPAxis* x = figure.axisRect(0)->axis(QCPAxis::atBottom);
        QCOMPARE(x->range().upper, 4000.0);
        QVERIFY(std::abs(x->range().lower - 0.1 / (2 * std::numbers::pi)) < 1e-12);
        figure.choose_alternative_view(false);
        figure.export_csv_interactively();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
        host.answer = dir.filePath(QStringLiteral("bode.csv"));
        menu->actions().at(0)->trigger();
        QFile file(host.answer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().toStdString(), csv_text(figure.csv_table()));
        host.answer = dir.filePath(QStringLiteral("view.png"));
        figure.save_view_interactively();
        QVERIFY(QImage(host.answer).width() > 1000);
        host.answer = dir.filePath(QStringLiteral("missing/bode.csv"));
        figure.export_csv_interactively();
        QCOMPARE(host.errors.size(), 1);
        QVERIFY(host.errors.first().startsWith(QStringLiteral("Could not export data: ")));
        QCOMPARE(host.titles.size(), 4);
    }

    // Log frequency and true gain redraw from the remembered spectra; true
    // gain moves the filtered curve by the output scaling.
    // The window is named on the spectrum and can be changed; each choice
    // transforms both signals through that window.
    void spectrumNamesItsWindow()
    {
        const int rate = 8000;
        Figure figure;
        SpectrumCalculator spectra;
        const AudioPlotInput input{tone(rate, 8000, 1234.5), tone(rate, 8000, 1234.5, 0.25), rate, false, ""};
        const auto subtitle = [&] {
            for (int i = 0; i < figure.plotLayout()->elementCount(); ++i)
                if (auto* text = qobject_cast<QCPTextElement*>(figure.plotLayout()->elementAt(i)))
                    if (text->text().contains(QStringLiteral("window")))
                        return text->text();
            return QString();
        };
        draw_spectrum(figure, input, spectra);
        QCOMPARE(subtitle(), QString::fromStdString(spectrum_window_note(SpectrumWindow::hann)));
        const auto original_column = [&] {
            const CsvColumn column = figure.csv_table()[1];
            std::vector<double> v(column.size);
            for (std::size_t k = 0; k < v.size(); ++k)
                v[k] = column.value(k);
            return v;
        };
        const std::vector<double> hann = original_column();
        SpectrumOptions rectangular;
        rectangular.window = SpectrumWindow::rectangular;
        draw_spectrum(figure, input, spectra, rectangular);
        QCOMPARE(subtitle(), QString::fromStdString(spectrum_window_note(SpectrumWindow::rectangular)));
        QCOMPARE(spectra.window(), SpectrumWindow::rectangular);
        QVERIFY(original_column() != hann);
    }

    void spectrumViews()
    {
        // Random samples keep every bin far above the -200 dB guard, so
        // halving them moves every bin by -6.02 dB.
        const int rate = 8000;
        Samples random(8000);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-0.25f, 0.25f);
        for (float& v : random)
            v = u(rng);
        const SampleBuffer working = make_buffer(random);
        Samples half(*working);
        for (float& v : half)
            v *= 0.5f;
        const SampleBuffer filtered = make_buffer(half);
        Figure figure;
        SpectrumCalculator spectra;
        draw_spectrum(figure, {working, filtered, rate, false, ""}, spectra,
                      SpectrumOptions{true, true, 2.0});
        QCPAxis* x = figure.axisRect(0)->axis(QCPAxis::atBottom);
        QCOMPARE(x->scaleType(), QCPAxis::stLogarithmic);
        QCOMPARE(x->range(), QCPRange(10, 4000));
        const QList<Curve*> drawn = curves(figure);
        QCOMPARE(drawn.size(), 2);
        QCOMPARE(drawn[1]->value_offset(), -20 * std::log10(2.0));
        const QStringList boxes = box_texts(figure);
        QVERIFY2(boxes.first().startsWith(QString::fromStdString("Avg. spectral change: \u221212.0 dB (true gain)")),
                 qPrintable(boxes.first()));
        QVERIFY(boxes.first().contains(QStringLiteral("output scaled by +6.0 dB to a peak of 0.95")));
        x->setRange(-5, 100);
        QVERIFY(x->range().lower > 0);
    }

    // A figure off screen is drawn when it is next painted, with what the
    // builder last gave it; one on screen is drawn at once.
    void hiddenFiguresAreDrawnWhenPainted()
    {
        const int rate = 8000;
        Figure figure;
        draw_waveform(figure, {tone(rate, 4000, 50), nullptr, rate, false, ""});
        const QList<Curve*> drawn = curves(figure);
        QCOMPARE(drawn.size(), 1);
        QCOMPARE(drawn.first()->last_drawn_points(), std::size_t{0});
        const QImage shot = figure.grab().toImage();
        QVERIFY(drawn.first()->last_drawn_points() > 0);
        // Blue of the curve somewhere in the middle row band of the picture.
        bool blue = false;
        for (int x = 0; x < shot.width() && !blue; ++x)
            for (int y = shot.height() / 4; y < 3 * shot.height() / 4 && !blue; ++y)
                blue = qBlue(shot.pixel(x, y)) > 200 && qRed(shot.pixel(x, y)) < 150;
        QVERIFY(blue);

        figure.show();
        QVERIFY(QTest::qWaitForWindowExposed(&figure));
        draw_waveform(figure, {tone(rate, 4000, 50), tone(rate, 4000, 60), rate, false, ""});
        for (Curve* c : curves(figure))
            QVERIFY(c->last_drawn_points() > 0);
    }

    // The 50 Hz notch designed at 7999 Hz (fs = 16000 Hz): the transform puts
    // the notch next to fs/2. The table holds both notches at their depth,
    // the marker labels sit side by side in a key row inside the figure, the
    // plot says why the hum stays, and "Fit to H" shows 5 Hz .. fs/2, also
    // after a redraw and in the exported default view.
    void bodeShowsFeaturesAndTheMovedNotch()
    {
        const double w0 = 2 * std::numbers::pi * 50.0;
        const AnalogFilter notch{{1, 0, w0 * w0}, {1, w0 / 10, w0 * w0}};
        const DigitalDesign design{16000, 7999.0};
        Figure figure;
        figure.resize(1000, 600);
        figure.show();
        draw_bode(figure, notch, 16000, design);
        figure.replot(QCustomPlot::rpImmediateRefresh);

        const std::vector<CsvColumn> table = figure.csv_table();
        QCOMPARE(table[0].header, std::string("frequency_hz"));
        double at_50 = 0.0;
        double deepest_digital = 0.0;
        for (std::size_t r = 0; r < table[0].size; ++r) {
            if (std::abs(table[0].value(r) - 50.0) < 1e-9)
                at_50 = table[1].value(r);
            deepest_digital = std::min(deepest_digital, table[3].value(r));
        }
        QVERIFY2(at_50 <= -199.0, qPrintable(QString::number(at_50)));   // the notch of H(s), exactly
        QVERIFY2(deepest_digital < -60.0, qPrintable(QString::number(deepest_digital)));

        QStringList texts;
        std::vector<QRectF> rects;
        for (int i = 0; i < figure.plotLayout()->elementCount(); ++i) {
            const auto collect = [&](auto&& self, QCPLayoutElement* element) -> void {
                if (auto* text = qobject_cast<QCPTextElement*>(element)) {
                    texts << text->text();
                    rects.push_back(text->outerRect());
                }
                if (auto* grid = qobject_cast<QCPLayoutGrid*>(element))
                    for (int k = 0; k < grid->elementCount(); ++k)
                        if (grid->elementAt(k))
                            self(self, grid->elementAt(k));
            };
            collect(collect, figure.plotLayout()->elementAt(i));
        }
        const QString all = texts.join(QLatin1Char('|'));
        QVERIFY2(all.contains(QStringLiteral("H(z) notch at 7840 Hz")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("fs/2 = 8000 Hz")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("design frequency 7999 Hz")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("The applied filter misses the notch of H(s) at 50 Hz")), qPrintable(all));
        const QRectF inside(0, 0, figure.width(), figure.height());
        for (std::size_t a = 0; a < rects.size(); ++a) {
            QVERIFY2(inside.contains(rects[a]), qPrintable(texts[static_cast<qsizetype>(a)]));
            for (std::size_t b = a + 1; b < rects.size(); ++b)
                QVERIFY2(!rects[a].intersects(rects[b]),
                         qPrintable(texts[static_cast<qsizetype>(a)] + " / " + texts[static_cast<qsizetype>(b)]));
        }

        QCPAxis* x = figure.axisRect(0)->axis(QCPAxis::atBottom);
        QCOMPARE(x->range(), QCPRange(0.01, 8000));
        QVERIFY(figure.has_alternative_view());
        const QImage part_range = render_figure(figure, 100);
        // A decade below the pole pair's peak at 50 sqrt(1 - 2 zeta^2) Hz, zeta = 0.05.
        const QCPRange fit(5.0 * std::sqrt(1.0 - 2.0 / 400.0), 8000);
        const auto near = [](const QCPRange& a, const QCPRange& b) {
            return std::abs(a.lower - b.lower) < 1e-9 * b.lower && a.upper == b.upper;
        };
        figure.choose_alternative_view(true);
        QVERIFY(near(x->range(), fit));
        QVERIFY(render_figure(figure, 100) != part_range);   // Save All Plots uses the chosen view
        draw_bode(figure, notch, 16000, design);
        QVERIFY(near(figure.axisRect(0)->axis(QCPAxis::atBottom)->range(), fit));
        figure.choose_alternative_view(false);
        QCOMPARE(figure.axisRect(0)->axis(QCPAxis::atBottom)->range(), QCPRange(0.01, 8000));
    }

    // After a pan or zoom to less than a decade the log axis shows evenly
    // spaced ticks; each is labelled with its own value (4500 reads "4500",
    // not a rounded power of ten).
    void logAxisLabelsAreRightAfterAPan()
    {
        Figure figure;
        figure.resize(1000, 600);
        figure.show();
        draw_bode(figure, {{1}, {1, 1}}, 16000, DigitalDesign{16000, 1.0});
        QCPAxis* x = figure.axisRect(0)->axis(QCPAxis::atBottom);
        for (const QCPRange& range : {QCPRange(4000, 7000), QCPRange(0.02, 0.09), QCPRange(0.01, 8000)}) {
            x->setRange(range);
            figure.replot(QCustomPlot::rpImmediateRefresh);
            const QVector<double> ticks = x->tickVector();
            const QVector<QString> labels = x->tickVectorLabels();
            QVERIFY(ticks.size() >= 2);
            for (qsizetype i = 0; i < ticks.size(); ++i)
                QCOMPARE(labels[i], QString::fromStdString(short_number(ticks[i])));
        }
        x->setRange(4000, 7000);
        figure.replot(QCustomPlot::rpImmediateRefresh);
        const QVector<QString> panned = x->tickVectorLabels();
        QVERIFY2(panned.contains(QStringLiteral("4500")) || panned.contains(QStringLiteral("5000")),
                 qPrintable(QStringList(panned.begin(), panned.end()).join(',')));
    }

    // The readout follows the pointer during and after a box zoom, instead
    // of staying where the box began.
    void readoutFollowsThePointerThroughABoxZoom()
    {
        struct Host : FigureMenuHost {
            QString save_path(const QString&, const QString&, const QStringList&) override { return {}; }
            void report_error(const QString&) override {}
        } host;
        Figure figure;
        figure.set_menu_host(&host);
        figure.resize(1000, 600);
        figure.show();
        draw_bode(figure, {{1}, {1, 1}}, 16000);
        figure.replot(QCustomPlot::rpImmediateRefresh);
        const QRect area = figure.axisRect(0)->rect();
        const QPointF from(area.left() + 0.3 * area.width(), area.top() + 0.3 * area.height());
        const QPointF to(area.left() + 0.6 * area.width(), area.top() + 0.7 * area.height());
        const auto send = [&](QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, figure.mapToGlobal(at), Qt::RightButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(&figure, &event);
        };
        const auto shown_readout = [&] {
            for (int i = 0; i < figure.itemCount(); ++i)
                if (auto* text = dynamic_cast<QCPItemText*>(figure.item(i)))
                    if (text->visible() && text->text().startsWith(QStringLiteral("f = ")))
                        return text->text();
            return QString();
        };
        send(QEvent::MouseButtonPress, from, Qt::RightButton);
        send(QEvent::MouseMove, to, Qt::RightButton);
        QCOMPARE(shown_readout(), figure.readout_at(to));
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        QVERIFY(figure.axisRect(0)->axis(QCPAxis::atBottom)->range().upper < 8000);   // zoomed
        QCOMPARE(shown_readout(), figure.readout_at(to));
        QVERIFY(!shown_readout().isEmpty());
    }

    void bodeAxesAndGap()
    {
        // A pole on a grid frequency: drawn with a gap, no failure.
        const double w = 2 * std::numbers::pi * log_frequency_grid(0.01, 8000, 1000)[500];
        Figure figure;
        draw_bode(figure, {{1}, {1, 0, w * w}}, 8000);
        figure.replot(QCustomPlot::rpImmediateRefresh);
        QCOMPARE(figure.axisRectCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QCPAxis* x = figure.axisRect(i)->axis(QCPAxis::atBottom);
            QCOMPARE(x->scaleType(), QCPAxis::stLogarithmic);
            QCOMPARE(x->range(), QCPRange(0.01, 4000));
            QVERIFY(std::isfinite(figure.axisRect(i)->axis(QCPAxis::atLeft)->range().size()));
        }
        QCOMPARE(figure.axisRect(0)->axis(QCPAxis::atLeft)->label(), QStringLiteral("Magnitude (dB)"));
        QCOMPARE(figure.axisRect(1)->axis(QCPAxis::atLeft)->label(), QStringLiteral("Phase (degrees)"));
        QCOMPARE(figure.axisRect(1)->axis(QCPAxis::atBottom)->label(), QStringLiteral("Frequency (Hz)"));
        QVERIFY(figure.axisRect(0)->axis(QCPAxis::atBottom)->label().isEmpty());
    }

    void exportWritesOnlyDrawnFiguresAtThreeTimesTheSize()
    {
        QTemporaryDir dir;
        Figure spectrum, bode, time;
        SpectrumCalculator spectra;
        const SampleBuffer working = tone(8000, 8000, 440);
        draw_spectrum(spectrum, {working, nullptr, 8000, false, ""}, spectra);
        draw_waveform(time, {working, nullptr, 8000, false, ""});
        const NamedFigure figures[] = {
            {&spectrum, "frequency_spectrum"}, {&bode, "bode_plot"}, {&time, "time_domain"}};

        for (int round = 0; round < 2; ++round) {  // the second replaces the first
            const auto written = save_figures(figures, dir.path().toStdString());
            QCOMPARE(written.size(), std::size_t{2});
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                     (QStringList{QStringLiteral("frequency_spectrum.png"), QStringLiteral("time_domain.png")}));
        }
        const QImage image(dir.filePath(QStringLiteral("frequency_spectrum.png")));
        QVERIFY(!image.isNull());
        QVERIFY(image.width() <= 3000 && image.width() > 2700);
        QVERIFY(image.height() <= 1800 && image.height() > 1600);
        QCOMPARE(qRound(image.dotsPerMeterX() * 0.0254), 300);
    }

    // The encoder keeps every pixel, whatever the image's format, and
    // records the resolution; a tall image is compressed in two parts.
    void pngKeepsEveryPixel()
    {
        for (const QSize size : {QSize(37, 23), QSize(61, 301)}) {
            QImage image(size, QImage::Format_RGB32);
            std::mt19937 rng(3);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y,
                                   x < 10 ? qRgb(255, 255, 255) : (static_cast<QRgb>(rng()) | 0xff000000u));
            image.setDotsPerMeterX(11811);
            image.setDotsPerMeterY(11811);
            for (const QImage::Format format :
                 {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888}) {
                const QImage input = image.convertToFormat(format);
                QImage back;
                QVERIFY(back.loadFromData(encode_png(input), "PNG"));
                QCOMPARE(back.size(), image.size());
                QCOMPARE(back.dotsPerMeterX(), 11811);
                QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image);
            }
        }
        QVERIFY_THROWS_EXCEPTION(Error, (void)encode_png(QImage()));
    }

    // Guards an export that drew every figure before writing any: a figure
    // that cannot be drawn stops the export, but the images drawn before it
    // are written.
    void figureThatCannotBeDrawnLeavesTheEarlierFiles()
    {
        // Its drawing fails as a 300 dpi image too large for memory would.
        class FailingFigure final : public Figure {
        protected:
            void draw(QCPPainter*) override { throw std::bad_alloc(); }
        };
        QTemporaryDir dir;
        Figure spectrum;
        FailingFigure bode;
        Figure time;
        SpectrumCalculator spectra;
        const SampleBuffer working = tone(8000, 8000, 440);
        draw_spectrum(spectrum, {working, nullptr, 8000, false, ""}, spectra);
        draw_bode(bode, {{1, 0, 1}, {1, 0.1, 1}}, 8000);
        draw_waveform(time, {working, nullptr, 8000, false, ""});
        const NamedFigure figures[] = {
            {&spectrum, "frequency_spectrum"}, {&bode, "bode_plot"}, {&time, "time_domain"}};
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, (void)save_figures(figures, dir.path().toStdString()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 QStringList{QStringLiteral("frequency_spectrum.png")});
        QVERIFY(!QImage(dir.filePath(QStringLiteral("frequency_spectrum.png"))).isNull());
    }

    // A file that cannot be replaced stops the export there; files written
    // before stay, and no temporary file is left behind.
    void failedExportLeavesNoPartialFile()
    {
        QTemporaryDir dir;
        Figure spectrum, time;
        SpectrumCalculator spectra;
        const SampleBuffer working = tone(8000, 8000, 440);
        draw_spectrum(spectrum, {working, nullptr, 8000, false, ""}, spectra);
        draw_waveform(time, {working, nullptr, 8000, false, ""});
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("time_domain.png")));
        const NamedFigure figures[] = {{&spectrum, "frequency_spectrum"}, {&time, "time_domain"}};
        bool failed = false;
        try {
            (void)save_figures(figures, dir.path().toStdString());
        } catch (const Error& e) {
            failed = true;
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("time_domain.png")));
        }
        QVERIFY(failed);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{QStringLiteral("frequency_spectrum.png"), QStringLiteral("time_domain.png")}));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("time_domain.png"))).isDir());
    }

    // The grids are kept as images between replots that change nothing
    // they depend on: what is drawn from the image is what QCustomPlot's own
    // grid draws, and a new range (a zoom) draws the new grid, not the kept
    // one.
    void gridsDrawnFromImagesMatchTheLines()
    {
        const SampleBuffer working = tone(8000, 8000, 440);
        for (int kind = 0; kind < 2; ++kind) {
            Figure kept;
            Figure own;   // drawn by QCustomPlot's grids
            for (Figure* f : {&kept, &own}) {
                if (kind == 0)
                    draw_bode(*f, {{1}, {1, 0.5, 1}}, 8000);   // logarithmic, minor grid
                else
                    draw_waveform(*f, {working, nullptr, 8000, false, ""});
            }
            int swapped = 0;
            for (QCPAxis* axis : own.findChildren<QCPAxis*>()) {
                for (QCPGrid* grid : axis->findChildren<QCPGrid*>()) {
                    if (auto* cached = dynamic_cast<CachedGrid*>(grid)) {
                        cached->setVisible(false);
                        axis->grid()->setVisible(true);
                        ++swapped;
                    }
                }
            }
            QVERIFY(swapped >= 2);
            const QImage lines = replotted(own);
            for (int pass = 0; pass < 3; ++pass)
                QCOMPARE(max_channel_difference(replotted(kept), lines), 0);

            for (Figure* f : {&kept, &own}) {
                QCPAxis* x = f->axisRect(0)->axis(QCPAxis::atBottom);
                x->setRange(x->range().lower, x->range().lower + x->range().size() / 3);
            }
            const QImage zoomed = replotted(own);
            for (int pass = 0; pass < 3; ++pass)
                QCOMPARE(max_channel_difference(replotted(kept), zoomed), 0);
        }
    }

    // The template of a band-pass design: one shaded region per forbidden
    // area, each bounded by its edges and level, and the margins of both
    // curves in the box, marked met or missed.
    void designTemplateShadesEachForbiddenRegionAndStatesTheMargins()
    {
        DesignRequest request;
        request.family = FilterFamily::chebyshev1;
        request.limits = {FilterBand::bandpass, {300.0, 3400.0}, {200.0, 5000.0}, 1.0, 40.0};
        request.sample_rate_hz = 44100;
        request.order = 2;   // too low: the stop band is missed
        const DesignResult design = design_filter(request);
        Figure figure;
        draw_bode(figure, design.filter, 44100, DigitalDesign{44100, design.design_freq_hz});
        const int items_before = figure.itemCount();
        draw_design_template(figure, {request.limits, design.analog, design.digital});

        QList<QCPItemRect*> rects;
        for (int i = items_before; i < figure.itemCount(); ++i)
            if (auto* rect = qobject_cast<QCPItemRect*>(figure.item(i)))
                rects << rect;
        QCOMPARE(rects.size(), 3);
        // Stop below 200 Hz: above -40 dB; pass 300..3400 Hz: below -1 dB;
        // stop above 5000 Hz: above -40 dB.
        QCOMPARE(rects[0]->bottomRight->coords(), QPointF(200.0, -40.0));
        QCOMPARE(rects[1]->topLeft->coords(), QPointF(300.0, -1.0));
        QCOMPARE(rects[1]->bottomRight->coords().x(), 3400.0);
        QCOMPARE(rects[2]->topLeft->coords().x(), 5000.0);
        QCOMPARE(rects[2]->bottomRight->coords().y(), -40.0);
        for (QCPItemRect* rect : rects)
            QCOMPARE(rect->layer()->name(), QStringLiteral("grid"));   // under the curves

        const QString text = template_margin_text({request.limits, design.analog, design.digital});
        QVERIFY(box_texts(figure).contains(text));
        QCOMPARE(text, QStringLiteral("Template, worst margin\nH(s): %1 ✗\nApplied filter: %2 ✗")
                           .arg(QString::fromStdString(describe_margin(design.analog)),
                                QString::fromStdString(describe_margin(*design.digital))));
        QVERIFY(!design.digital->meets());
    }
};

QTEST_MAIN(FigureTest)
#include "test_figures.moc"
