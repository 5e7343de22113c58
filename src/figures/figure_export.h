#pragma once

#include <QImage>
#include <QRect>

#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sorvane {

class Figure;
class PixelPool;

inline constexpr double export_dpi = 300.0;

// Which ranges an image shows: the default view the builder set (what
// "Save All Plots" writes, whatever is zoomed on screen) or the view on
// screen ("Save this view…"). The figure's ranges are unchanged afterwards.
enum class FigureView { default_view, shown };

// The figure as drawn at `dpi` (its on-screen size in inches times dpi),
// cropped to the drawn content plus a margin of 0.1 inch; the readout, its
// marker and the hint are left out.
[[nodiscard]] QImage render_figure(Figure& figure, double dpi = export_dpi,
                                   FigureView view = FigureView::default_view);

// Smallest rectangle holding every pixel that differs from `background`
// (null when there is none).
[[nodiscard]] QRect content_bounds(const QImage& image, QRgb background);

// The image as PNG file contents (8-bit RGB, its resolution recorded). Plots
// are large and mostly flat colour: each row is stored as its difference to
// the row above and compressed as runs, several times quicker than the
// general-purpose settings at a similar size. Throws sorvane::Error.
[[nodiscard]] QByteArray encode_png(const QImage& image);

// Writes render_figure(figure) as a PNG file. The image goes to a temporary
// file in the same folder first and is renamed over `file` only once complete,
// so a failure leaves neither a partial file nor a damaged earlier one.
// Throws sorvane::Error with a description on failure.
void export_png(Figure& figure, const std::filesystem::path& file,
                FigureView view = FigureView::default_view);
// The second half of export_png for an image drawn before (render_figure):
// encoded and written the same way, from any thread.
void write_png(const QImage& image, const std::filesystem::path& file);

struct NamedFigure {
    Figure* figure;
    std::string base_name;
};

// Writes "{base_name}.png" into `folder` for each figure that holds a plot
// area, in order, skipping the others, each in its default view whatever is
// zoomed on screen; stops at the first failure (Error, or std::bad_alloc
// while drawing), leaving the files written before it.
// Returns the files written.
std::vector<std::filesystem::path> save_figures(std::span<const NamedFigure> figures,
                                                const std::filesystem::path& folder);

// save_figures one figure at a time, for callers with work to do between
// two figures: add() draws the figure at once and encodes it on a worker
// thread while the caller goes on; the files are written in the order added,
// each as soon as it and those before it are encoded. The first failure
// (Error, or std::bad_alloc while drawing) propagates from the add() or
// finish() that meets it, every file before it written; later calls then do
// nothing. Destroying the writer waits for the encodings still running and
// writes nothing more.
class FigureFileWriter {
public:
    explicit FigureFileWriter(std::filesystem::path folder);
    ~FigureFileWriter();
    FigureFileWriter(const FigureFileWriter&) = delete;
    FigureFileWriter& operator=(const FigureFileWriter&) = delete;

    // "{base_name}.png" in its default view; a figure without a plot area
    // is skipped.
    void add(Figure& figure, const std::string& base_name);
    // Writes what is left; returns every file written.
    std::vector<std::filesystem::path> finish();

    // While held, encoded figures wait in memory instead of being written
    // (another step that must succeed first is still running); release()
    // lets them go, finish() too.
    void hold() { holding_ = true; }
    void release();

private:
    struct Pending;
    void write_front();
    void write_encoded();

    std::filesystem::path folder_;
    std::vector<std::filesystem::path> written_;
    std::deque<Pending> pending_;
    std::shared_ptr<PixelPool> pixels_;   // each image's memory, taken again by the next
    bool failed_ = false;
    bool holding_ = false;
};

}  // namespace sorvane
