/*
 * Turns figures into PNG files: a figure is painted into an image at the requested dpi, cropped to
 * its content plus a margin, encoded with libpng and written through a temporary file.
 * FigureFileWriter paints on the calling thread, since that works on the widget itself, and hands
 * each image to its own asynchronous encoding task. The tasks wait in the queue pending_ and their
 * files are written strictly in the order added. Callers add figures and then call finish, which
 * waits for the rest and returns the written paths. The first failure sets failed_, after which
 * add and finish start no further work.
 */
#include "plots/figure_export.h"

#include "core/error.h"
#include "plots/figure.h"
#include "core/huge_pages.h"

#include <QSaveFile>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <new>
#include <chrono>
#include <deque>
#include <future>

namespace sorvane {

QRect content_bounds(const QImage& image, QRgb background)
{
    // The scans below read 32-bit pixels, so other formats are converted first. The comparison
    // includes the top byte, which background must therefore match too.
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
    // Nothing but background gives a null rectangle, which render_figure tests for.
    if (top == h)
        return {};
    int bottom = h - 1;
    while (bottom > top && row_empty(bottom, 0, w))
        --bottom;
    int left = w;
    int right = -1;
    // Each row is searched only outside the columns already known to hold content: once left is
    // 40, later rows look at columns 0 to 39 only.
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
    // Both corners are inclusive, so left 3 and right 7 give a width of 5.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage render_figure(Figure& figure, double dpi, FigureView view)
{
    // At 300 dpi the scale is 3, and a figure of 1000 x 600 pixels becomes an image of 3000 x
    // 1800.
    const double scale = dpi / Figure::screen_dpi;
    const QSize size(static_cast<int>(std::lround(figure.width() * scale)),
                     static_cast<int>(std::lround(figure.height() * scale)));
    // Pixels in memory of our own, so that it can be given huge pages.
    const auto bytes_per_line = static_cast<qsizetype>(size.width()) * 4;
    const auto bytes = static_cast<std::size_t>(bytes_per_line * size.height());
    // aligned_alloc wants a size that is a multiple of the alignment, here 2 MiB. The 21600000
    // bytes of a 3000 x 1800 image hold 10 whole blocks, so 11 are allocated; adding one also
    // keeps the size above zero.
    void* pixels = std::aligned_alloc(std::size_t{2} << 20, ((bytes >> 21) + 1) << 21);
    if (pixels == nullptr)
        throw std::bad_alloc();
    advise_huge_pages(pixels, bytes);
    // The image does not copy the pixels; the function passed here frees them when the last QImage
    // sharing them is gone.
    QImage image(static_cast<uchar*>(pixels), size.width(), size.height(), bytes_per_line,
                 QImage::Format_RGB32, [](void* p) { std::free(p); }, pixels);
    image.fill(Qt::white);
    figure.set_readout_enabled(false);
    // An export must not disturb the zoom on the screen, so the current view is put back after the
    // painting.
    const Figure::View shown = figure.current_view();
    if (view == FigureView::default_view)
        figure.reset_view();
    {
        // As QCustomPlot::toPixmap does, but straight into the image.
        QCPPainter painter(&image);
        painter.setMode(QCPPainter::pmNoCaching);
        painter.setMode(QCPPainter::pmNonCosmetic);
        // The figure is still laid out in widget pixels and the painter enlarges it, so lines and
        // text grow with the dpi. The enclosing block ends the painter before the image is read.
        painter.scale(scale, scale);
        figure.toPainter(&painter, figure.width(), figure.height());
    }
    if (view == FigureView::default_view)
        figure.restore_view(shown);
    figure.set_readout_enabled(true);
    // Dots per metre, so that viewers know the print size.
    const int dots_per_metre = static_cast<int>(std::lround(dpi / 0.0254));
    const auto tagged = [dots_per_metre](QImage result) {
        result.setDotsPerMeterX(dots_per_metre);
        result.setDotsPerMeterY(dots_per_metre);
        return result;
    };
    const QRect content = content_bounds(image, qRgb(255, 255, 255));
    if (content.isNull())
        return tagged(std::move(image));
    // A margin of 0.1 inch, 30 pixels at 300 dpi, cut off where it would pass the edge of the
    // image.
    const int margin = static_cast<int>(std::lround(0.1 * dpi));
    const QRect crop = content.adjusted(-margin, -margin, margin, margin).intersected(image.rect());
    if (crop == image.rect())
        return tagged(std::move(image));
    // A view into the rendered pixels rather than a copy of them: the view
    // keeps the full image alive until it is itself released.
    auto* owner = new QImage(std::move(image));
    // Address of the crop's first pixel, at 4 bytes each: top 50 and left 100 in lines of 12000
    // bytes start at byte 600400. The view keeps the full image's line length, so each step down
    // lands on the right row.
    uchar* corner = owner->bits() + crop.top() * owner->bytesPerLine() + crop.left() * 4;
    return tagged(QImage(corner, crop.width(), crop.height(), owner->bytesPerLine(),
                         owner->format(), [](void* full) { delete static_cast<QImage*>(full); },
                         owner));
}

namespace {

// libpng reports errors by a long jump back to its caller. Everything of the
// encoder that needs a destructor lives outside the function that sets the
// jump point; messages are copied out before the jump.
struct PngSink {
    QByteArray* bytes;
    char message[256];
};

void png_append(png_structp png, png_bytep data, png_size_t size)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        sink->bytes->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    } catch (...) {
        ok = false;
    }
    // No C++ exception may pass through libpng's C code, so the failure is carried out of the
    // handler in a flag and the long jump starts from here.
    if (!ok)
        png_error(png, "out of memory");
}

void png_flush(png_structp) {}

// libpng requires that an error handler does not return. The message is cut to fit the buffer in
// the sink, which outlives the jump.
[[noreturn]] void png_fail(png_structp png, png_const_charp message)
{
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

// `image` is Format_RGB32. Returns false with sink.message set on failure.
bool write_png(const QImage& image, PngSink& sink)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_warn);
    if (png == nullptr) {
        std::snprintf(sink.message, sizeof sink.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // An error in any later libpng call comes back to this line with a nonzero value, so this one
    // branch releases both structures.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, png_append, png_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, static_cast<png_uint_32>(std::max(0, image.dotsPerMeterX())),
                 static_cast<png_uint_32>(std::max(0, image.dotsPerMeterY())), PNG_RESOLUTION_METER);
    // Each row is stored as its difference from the row above, so repeated rows become runs of
    // zeros, which the run-length strategy packs well even at the fastest level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    // An RGB32 pixel is the 32-bit value 0xffRRGGBB: bytes B G R ff on a
    // little-endian machine, ff R G B on a big-endian one.
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        // Makes libpng skip the fourth byte of each pixel, as the file holds only three channels.
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

QByteArray encode_png(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw Error("cannot encode an empty image");
    const QImage rgb = image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    PngSink sink{&bytes, {}};
    if (!write_png(rgb, sink))
        throw Error(std::string("cannot encode the image: ") + sink.message);
    return bytes;
}

namespace {

// Writes to a temporary file next to `file` and renames it over `file` only
// once every byte is written.
void write_atomically(const std::filesystem::path& file, const QByteArray& bytes)
{
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly))
        throw Error("cannot write " + file.string() + ": " + out.errorString().toStdString());
    if (out.write(bytes) != bytes.size()) {
        // The reason is copied first because cancelWriting replaces the error text with its own.
        const std::string reason = out.errorString().toStdString();
        out.cancelWriting();
        throw Error("cannot write " + file.string() + ": " + reason);
    }
    if (!out.commit())
        throw Error("cannot write " + file.string() + ": " + out.errorString().toStdString());
}

}  // namespace

void export_png(Figure& figure, const std::filesystem::path& file, FigureView view)
{
    write_atomically(file, encode_png(render_figure(figure, export_dpi, view)));
}

// One figure on its way to disk; the future holds either the encoded bytes or the exception that
// encode_png threw.
struct FigureFileWriter::Pending {
    std::filesystem::path file;
    std::future<QByteArray> png;
};

FigureFileWriter::FigureFileWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

FigureFileWriter::~FigureFileWriter()
{
    // Waits for running encodings but writes nothing: figures still queued are dropped unless
    // finish was called.
    for (Pending& p : pending_)
        if (p.png.valid())
            p.png.wait();
}

void FigureFileWriter::write_front()
{
    // Taken off the queue before the write, so a figure that fails is not tried again. get waits
    // for the encoding and rethrows its exception; the path is recorded only once the file is
    // complete.
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    try {
        write_atomically(p.file, p.png.get());
    } catch (...) {
        failed_ = true;
        throw;
    }
    written_.push_back(p.file);
}

void FigureFileWriter::write_encoded()
{
    // The zero timeout only polls. The loop stops at the first unfinished encoding, so if the
    // second figure is ready before the first, both wait.
    while (!pending_.empty() && pending_.front().png.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        write_front();
}

void FigureFileWriter::add(Figure& figure, const std::string& base_name)
{
    if (failed_ || !figure.has_plot_area())
        return;
    QImage image;
    try {
        image = render_figure(figure);
    } catch (...) {
        // Every figure before this one is still written.
        failed_ = true;
        while (!pending_.empty())
            write_front();
        throw;
    }
    // The task owns the image, so the figure can be redrawn or cleared while the encoding runs.
    pending_.push_back({folder_ / (base_name + ".png"),
                        std::async(std::launch::async, [image = std::move(image)] { return encode_png(image); })});
    // Writing what is ready now keeps finished encodings from piling up until finish.
    write_encoded();
}

std::vector<std::filesystem::path> FigureFileWriter::finish()
{
    // After a failure the list holds only the files that were completed.
    if (!failed_)
        while (!pending_.empty())
            write_front();
    return written_;
}

std::vector<std::filesystem::path> save_figures(std::span<const NamedFigure> figures,
                                                const std::filesystem::path& folder)
{
    // Figures are drawn one after another on this thread; the PNG encoding,
    // the slow part, runs alongside on worker threads.
    FigureFileWriter writer(folder);
    for (const NamedFigure& named : figures)
        if (named.figure != nullptr)
            writer.add(*named.figure, named.base_name);
    return writer.finish();
}

}  // namespace sorvane
