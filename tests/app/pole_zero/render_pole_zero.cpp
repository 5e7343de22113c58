// Draws the pole-zero figure to PNG files for looking at: each preset, a
// 4th-order Butterworth low-pass, an unstable H, a drag in progress and a
// figure without a recording.
#include "dsp/coefficient_parser.h"
#include "dsp/presets.h"
#include "app/pole_zero/pole_zero_plot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

using namespace sorvane;

namespace {

void save(PoleZeroPlot& plot, const QDir& dir, const QString& name)
{
    plot.replot_now();
    const QString path = dir.filePath(name + ".png");
    if (!plot.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_pole_zero OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath("."))
        return 1;

    PoleZeroPlot plot;
    plot.set_warning_sink([](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
    plot.resize(1200, 600);
    plot.show();
    QApplication::processEvents();
    plot.set_sampling(44100, 1.0);

    for (const Preset& preset : presets()) {
        plot.set_filter({parse_coefficients(preset.numerator), parse_coefficients(preset.denominator)});
        save(plot, dir, QString("pole_zero_%1").arg(QString::fromUtf8(preset.key.data(),
                                                                        static_cast<int>(preset.key.size()))));
    }

    // 4th-order Butterworth low-pass at 1 kHz, pre-warped there.
    const double wc = 2 * std::numbers::pi * 1000.0;
    const double c1 = 2.6131259297527530557;
    const double c2 = 3.4142135623730950488;
    plot.set_sampling(44100, 1000.0);
    plot.set_filter({{wc * wc * wc * wc}, {1, c1 * wc, c2 * wc * wc, c1 * wc * wc * wc, wc * wc * wc * wc}});
    save(plot, dir, "pole_zero_butterworth4");

    // Hovering a pole pair of the Butterworth.
    plot.select(RootRef{RootKind::pole, 1});
    save(plot, dir, "pole_zero_butterworth4_selected");

    // Unstable: a resonance in the right half-plane, a repeated zero at 0.
    plot.set_sampling(44100, 1.0);
    plot.set_filter({{1, 0, 0}, {1, -0.4, 4.04, 1}});
    save(plot, dir, "pole_zero_unstable");

    // Mid-drag: the band-stop pole pair pulled towards the jw axis, the
    // other pole being moved off the real axis with Shift.
    plot.set_filter({{1, 0, 1}, {1, 1.1, 1.1, 1}});
    plot.begin_drag({RootKind::pole, 0});
    plot.drag_to({-0.6, 0.8}, true);
    save(plot, dir, "pole_zero_mid_drag");
    plot.end_drag();

    plot.set_sampling(std::nullopt, 1.0);
    plot.set_filter({{1, 2, 1}, {1, 3, 3, 1}});
    save(plot, dir, "pole_zero_no_recording");
    return 0;
}
