#include "plots/figure_export.h"

#include "core/error.h"
#include "plots/figure.h"

#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace sorvane {

QRect content_bounds(const QImage& image, QRgb background)
{
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied
                                || image.format() == QImage::Format_RGB32
                                || image.format() == QImage::Format_ARGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = argb.width();
    const int h = argb.height();
    const auto row_empty = [&](int y, int from, int to) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = from; x < to; ++x)
            if (line[x] != background)
                return false;
        return true;
    };
    int top = 0;
    while (top < h && row_empty(top, 0, w))
        ++top;
    if (top == h)
        return {};
    int bottom = h - 1;
    while (bottom > top && row_empty(bottom, 0, w))
        --bottom;
    int left = w;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < left; ++x)
            if (line[x] != background) {
                left = x;
                break;
            }
        for (int x = w - 1; x > right; --x)
            if (line[x] != background) {
                right = x;
                break;
            }
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage render_figure(Figure& figure, double dpi)
{
    const double scale = dpi / Figure::screen_dpi;
    figure.set_readout_enabled(false);
    QImage image = figure.toPixmap(0, 0, scale).toImage();
    figure.set_readout_enabled(true);
    const QRgb white = qRgb(255, 255, 255);
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_RGB32);
    const QRect content = content_bounds(image, white);
    if (content.isNull())
        return image;
    const int margin = static_cast<int>(std::lround(0.1 * dpi));
    return image.copy(content.adjusted(-margin, -margin, margin, margin).intersected(image.rect()));
}

void export_png(Figure& figure, const std::filesystem::path& file)
{
    const QImage image = render_figure(figure);
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly))
        throw Error("cannot write " + file.string() + ": " + out.errorString().toStdString());
    QImageWriter writer(&out, "png");
    // Dots per metre for 300 dpi, so viewers know the print size.
    QImage tagged = image;
    const int dots_per_metre = static_cast<int>(std::lround(export_dpi / 0.0254));
    tagged.setDotsPerMeterX(dots_per_metre);
    tagged.setDotsPerMeterY(dots_per_metre);
    if (!writer.write(tagged)) {
        out.cancelWriting();
        throw Error("cannot write " + file.string() + ": " + writer.errorString().toStdString());
    }
    if (!out.commit())
        throw Error("cannot write " + file.string() + ": " + out.errorString().toStdString());
}

std::vector<std::filesystem::path> save_figures(std::span<const NamedFigure> figures,
                                                const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> written;
    for (const NamedFigure& named : figures) {
        if (named.figure == nullptr || !named.figure->has_plot_area())
            continue;
        const std::filesystem::path file = folder / (named.base_name + ".png");
        export_png(*named.figure, file);
        written.push_back(file);
    }
    return written;
}

}  // namespace sorvane
