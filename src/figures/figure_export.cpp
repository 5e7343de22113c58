#include "figures/figure_export.h"

#include "base/error.h"
#include "figures/figure.h"
#include "base/huge_pages.h"

#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <new>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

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

// Pixel memory of 300 dpi images, 2 MB aligned and on huge pages where the
// kernel allows. Memory handed back is kept for the next image: the first
// touches of tens of megabytes of fresh memory cost more than drawing into
// them.
class PixelPool {
public:
    PixelPool() = default;
    PixelPool(const PixelPool&) = delete;
    PixelPool& operator=(const PixelPool&) = delete;
    ~PixelPool()
    {
        for (const Block& block : spare_)
            std::free(block.pixels);
    }

    struct Block {
        void* pixels;
        std::size_t capacity;
    };

    Block take(std::size_t bytes)
    {
        {
            const std::lock_guard lock(mutex_);
            for (auto it = spare_.begin(); it != spare_.end(); ++it)
                if (it->capacity >= bytes) {
                    const Block block = *it;
                    spare_.erase(it);
                    return block;
                }
        }
        const std::size_t capacity = ((bytes >> 21) + 1) << 21;
        void* pixels = std::aligned_alloc(std::size_t{2} << 20, capacity);
        if (pixels == nullptr)
            throw std::bad_alloc();
        advise_huge_pages(pixels, capacity);
        return {pixels, capacity};
    }

    void give(const Block& block)
    {
        const std::lock_guard lock(mutex_);
        spare_.push_back(block);
    }

private:
    std::mutex mutex_;
    std::vector<Block> spare_;
};

namespace {

// The pixels of one image and where they go back when it is released.
struct Lease {
    std::shared_ptr<PixelPool> pool;
    PixelPool::Block block;
};

void release_lease(void* info)
{
    auto* lease = static_cast<Lease*>(info);
    if (lease->pool)
        lease->pool->give(lease->block);
    else
        std::free(lease->block.pixels);
    delete lease;
}

// render_figure with its pixels from `pool` (fresh memory when null).
QImage render_with(Figure& figure, double dpi, FigureView view, const std::shared_ptr<PixelPool>& pool);

}  // namespace

QImage render_figure(Figure& figure, double dpi, FigureView view)
{
    return render_with(figure, dpi, view, nullptr);
}

namespace {

QImage render_with(Figure& figure, double dpi, FigureView view, const std::shared_ptr<PixelPool>& pool)
{
    const double scale = dpi / Figure::screen_dpi;
    const QSize size(static_cast<int>(std::lround(figure.width() * scale)),
                     static_cast<int>(std::lround(figure.height() * scale)));
    // Pixels in memory of our own, so that it can be given huge pages.
    const auto bytes_per_line = static_cast<qsizetype>(size.width()) * 4;
    const auto bytes = static_cast<std::size_t>(bytes_per_line * size.height());
    PixelPool fresh;
    auto lease = std::make_unique<Lease>(Lease{pool, (pool ? *pool : fresh).take(bytes)});
    QImage image(static_cast<uchar*>(lease->block.pixels), size.width(), size.height(), bytes_per_line,
                 QImage::Format_RGB32, release_lease, lease.get());
    lease.release();
    image.fill(Qt::white);
    figure.set_readout_enabled(false);
    const Figure::View shown = figure.current_view();
    if (view == FigureView::default_view)
        figure.reset_view();
    {
        // As QCustomPlot::toPixmap does, but straight into the image.
        QCPPainter painter(&image);
        painter.setMode(QCPPainter::pmNoCaching);
        painter.setMode(QCPPainter::pmNonCosmetic);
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
    const int margin = static_cast<int>(std::lround(0.1 * dpi));
    const QRect crop = content.adjusted(-margin, -margin, margin, margin).intersected(image.rect());
    if (crop == image.rect())
        return tagged(std::move(image));
    // A view into the rendered pixels rather than a copy of them: the view
    // keeps the full image alive until it is itself released.
    auto* owner = new QImage(std::move(image));
    uchar* corner = owner->bits() + crop.top() * owner->bytesPerLine() + crop.left() * 4;
    return tagged(QImage(corner, crop.width(), crop.height(), owner->bytesPerLine(),
                         owner->format(), [](void* full) { delete static_cast<QImage*>(full); },
                         owner));
}

}  // namespace

namespace {

void put_u32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFFu));
}

// A chunk: the length of its data, its type, the data and the CRC-32 of
// type and data.
void put_chunk(std::vector<unsigned char>& out, const char (&type)[5], std::span<const unsigned char> data)
{
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = crc32_z(0, out.data() + type_at, 4 + data.size());
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// Deflate data of filtered rows, compressed as they come: a whole zlib
// stream, or a raw part of one (no header and no checksum) that ends on a
// byte boundary, so that parts compressed apart can be laid end to end.
class RowCompressor {
public:
    enum class Form { zlib_stream, raw_part, raw_last_part };

    explicit RowCompressor(Form form = Form::zlib_stream) : form_(form)
    {
        // Level 1 with run-length matches only: rows of differences to the
        // row above are mostly runs of zeros.
        const int window_bits = form == Form::zlib_stream ? 15 : -15;
        if (deflateInit2(&stream_, 1, Z_DEFLATED, window_bits, 8, Z_RLE) != Z_OK)
            throw std::bad_alloc();
    }
    ~RowCompressor() { deflateEnd(&stream_); }
    RowCompressor(const RowCompressor&) = delete;
    RowCompressor& operator=(const RowCompressor&) = delete;

    void add(std::span<const unsigned char> row, bool last)
    {
        stream_.next_in = const_cast<unsigned char*>(row.data());
        stream_.avail_in = static_cast<uInt>(row.size());
        if (form_ != Form::zlib_stream) {
            stream_adler_ = adler32_z(stream_adler_, row.data(), row.size());
            length_ += row.size();
        }
        // A part that others follow ends with an empty stored block instead
        // of a final one.
        const int flush = !last ? Z_NO_FLUSH : form_ == Form::raw_part ? Z_SYNC_FLUSH : Z_FINISH;
        for (;;) {
            if (out_.size() - used_ < (std::size_t{1} << 16))
                out_.resize(std::max(out_.size() * 2, used_ + (std::size_t{1} << 18)));
            stream_.next_out = out_.data() + used_;
            stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out_.size() - used_, 1u << 30));
            const uInt room = stream_.avail_out;
            const int result = deflate(&stream_, flush);
            used_ += room - stream_.avail_out;
            if (result == Z_STREAM_END || (stream_.avail_in == 0 && stream_.avail_out > 0 &&
                                           (!last || form_ == Form::raw_part)))
                return;
            if (result != Z_OK && result != Z_BUF_ERROR)
                throw Error("cannot encode the image: compression failed");
        }
    }

    [[nodiscard]] std::span<const unsigned char> bytes() const { return {out_.data(), used_}; }
    // The Adler-32 checksum and the length of the data compressed so far
    // (of a raw part; a zlib stream holds its own).
    [[nodiscard]] uLong adler() const { return stream_adler_; }
    [[nodiscard]] std::size_t length() const { return length_; }

private:
    Form form_;
    uLong stream_adler_ = adler32_z(0, nullptr, 0);
    std::size_t length_ = 0;
    z_stream stream_{};
    std::vector<unsigned char> out_;
    std::size_t used_ = 0;
};

// Row y of an RGB32 image as PNG stores it with filter type 2 ("up"): the
// filter byte, then R G B of each pixel minus those of the pixel above
// (nothing above the first row). Pixels equal to the one above, most of a
// plot, give zeros without unpacking.
void up_filtered_row(const QImage& image, int y, std::vector<unsigned char>& row)
{
    const auto* current = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const auto* above = y > 0 ? reinterpret_cast<const QRgb*>(image.constScanLine(y - 1)) : nullptr;
    unsigned char* out = row.data();
    *out++ = 2;
    const int width = image.width();
    for (int x = 0; x < width; ++x, out += 3) {
        const QRgb c = current[x];
        const QRgb a = above != nullptr ? above[x] : 0u;
        if (c == a) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        out[0] = static_cast<unsigned char>(qRed(c) - qRed(a));
        out[1] = static_cast<unsigned char>(qGreen(c) - qGreen(a));
        out[2] = static_cast<unsigned char>(qBlue(c) - qBlue(a));
    }
}

}  // namespace

QByteArray encode_png(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw Error("cannot encode an empty image");
    const QImage rgb = image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    const auto width = static_cast<std::size_t>(rgb.width());

    // A large image is compressed in two halves at once, laid end to end in
    // one zlib stream: its header, the two raw parts, the checksum of the
    // whole.
    const auto compress_rows = [&rgb, width](RowCompressor& out, int from, int to) {
        std::vector<unsigned char> row(1 + 3 * width);
        for (int y = from; y < to; ++y) {
            up_filtered_row(rgb, y, row);
            out.add(row, y + 1 == to);
        }
    };
    std::vector<unsigned char> stream;
    constexpr int split_from_rows = 256;
    if (rgb.height() < split_from_rows) {
        RowCompressor whole;
        compress_rows(whole, 0, rgb.height());
        stream.assign(whole.bytes().begin(), whole.bytes().end());
    } else {
        const int half = rgb.height() / 2;
        RowCompressor second(RowCompressor::Form::raw_last_part);
        auto later = std::async(std::launch::async, [&] { compress_rows(second, half, rgb.height()); });
        RowCompressor first(RowCompressor::Form::raw_part);
        compress_rows(first, 0, half);
        later.get();
        // Deflate with a 32 KiB window, level 1 (FLG 0x01 makes the header
        // a multiple of 31).
        stream = {0x78, 0x01};
        stream.insert(stream.end(), first.bytes().begin(), first.bytes().end());
        stream.insert(stream.end(), second.bytes().begin(), second.bytes().end());
        const uLong adler = adler32_combine(first.adler(), second.adler(), static_cast<z_off_t>(second.length()));
        put_u32(stream, static_cast<std::uint32_t>(adler));
    }

    std::vector<unsigned char> file = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
    std::vector<unsigned char> header;
    put_u32(header, static_cast<std::uint32_t>(rgb.width()));
    put_u32(header, static_cast<std::uint32_t>(rgb.height()));
    // 8 bits per sample, RGB, deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    put_chunk(file, "IHDR", header);
    // Pixels per metre, so that viewers know the print size.
    std::vector<unsigned char> resolution;
    put_u32(resolution, static_cast<std::uint32_t>(std::max(0, rgb.dotsPerMeterX())));
    put_u32(resolution, static_cast<std::uint32_t>(std::max(0, rgb.dotsPerMeterY())));
    resolution.push_back(1);
    put_chunk(file, "pHYs", resolution);
    put_chunk(file, "IDAT", stream);
    put_chunk(file, "IEND", {});
    return QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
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
    write_png(render_figure(figure, export_dpi, view), file);
}

void write_png(const QImage& image, const std::filesystem::path& file)
{
    write_atomically(file, encode_png(image));
}

struct FigureFileWriter::Pending {
    std::filesystem::path file;
    std::future<QByteArray> png;
};

FigureFileWriter::FigureFileWriter(std::filesystem::path folder)
    : folder_(std::move(folder)), pixels_(std::make_shared<PixelPool>())
{
}

FigureFileWriter::~FigureFileWriter()
{
    for (Pending& p : pending_)
        if (p.png.valid())
            p.png.wait();
}

void FigureFileWriter::write_front()
{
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
    while (!holding_ && !pending_.empty() &&
           pending_.front().png.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        write_front();
}

void FigureFileWriter::release()
{
    holding_ = false;
    if (!failed_)
        write_encoded();
}

void FigureFileWriter::add(Figure& figure, const std::string& base_name)
{
    if (failed_ || !figure.has_plot_area())
        return;
    QImage image;
    try {
        image = render_with(figure, export_dpi, FigureView::default_view, pixels_);
    } catch (...) {
        // Every figure before this one is still written.
        failed_ = true;
        while (!pending_.empty())
            write_front();
        throw;
    }
    pending_.push_back({folder_ / (base_name + ".png"),
                        std::async(std::launch::async, [image = std::move(image)] { return encode_png(image); })});
    write_encoded();
}

std::vector<std::filesystem::path> FigureFileWriter::finish()
{
    holding_ = false;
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
