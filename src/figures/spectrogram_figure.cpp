/*
 * Draws spectrograms as colour maps stacked in one Figure and answers later questions about that
 * drawing. draw_spectrogram builds the layout and leaves a SpectrogramState child on the figure;
 * the functions that work on a drawn figure find that child by name and do nothing, or return an
 * empty result, when it is absent. Data passes from a shared Spectrogram through fill_map into a
 * QCPColorMap, which takes its colours from the one scale set by apply_levels. Frequencies are
 * kept in Hz; axis_value turns them into axis coordinates and axis_frequency turns them back for
 * the readout.
 */
#include "figures/spectrogram_figure.h"

#include "dsp/figure_csv.h"
#include "figures/cached_grid.h"
#include "figures/figure.h"
#include "figures/text_box.h"

#include <qcustomplot.h>

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

namespace sorvane {
namespace {

// Passes the length explicitly because a string_view need not end in a NUL.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Sets the size in pixels, not points, so that text keeps its proportion to the figure whatever
// the screen's dpi: 12 pt gives 17 px, 9 pt gives 13 px.
QFont font_pt(const Figure& figure, double points)
{
    QFont font = figure.font();
    font.setPixelSize(figure_font_px(points));
    return font;
}

// What the figure keeps of its drawing, for the readout, the CSV table and
// the replacement of a pane: a child of the figure, made anew by each
// draw_spectrogram.
class SpectrogramState : public QObject {
public:
    // The key state_of searches by. Two live states under one figure would make that search
    // ambiguous, so draw_spectrogram deletes the old one first.
    static constexpr const char* object_name = "sorvane_spectrogram_state";

    // The figure becomes the QObject parent and so deletes the state with itself.
    explicit SpectrogramState(Figure& figure) : QObject(&figure) { setObjectName(QLatin1String(object_name)); }

    // The axis rect and the map belong to the plot, not to the state. The QPointers turn null when
    // the plot deletes them, so test them before use. A null data pointer marks a pane still
    // without columns.
    struct Pane {
        std::string name;
        std::shared_ptr<const Spectrogram> data;
        QPointer<QCPAxisRect> area;
        QPointer<QCPColorMap> map;
    };
    // In the order of the input panes; the index is the pane number that set_spectrogram_pane and
    // spectrogram_readout take.
    std::vector<Pane> panes;
    SpectrogramLook look;
    int sample_rate = 0;
    // Limits of the frequency axis in Hz, also on the mel scale; fill_map needs them set before
    // its first call.
    double f_lo_hz = 0.0;
    double f_hi_hz = 0.0;
    QPointer<QCPColorScale> colour_scale;
};

// Looks the child up as a plain QObject and then casts, since SpectrogramState has no Q_OBJECT
// macro for findChild to match on. Returns null for a figure that draw_spectrogram has not drawn.
SpectrogramState* state_of(const Figure& figure)
{
    return dynamic_cast<SpectrogramState*>(
        figure.findChild<QObject*>(QLatin1String(SpectrogramState::object_name), Qt::FindDirectChildrenOnly));
}

// The axis coordinate of a frequency: Hz on the linear and the
// logarithmic axis (QCustomPlot spaces the latter), mel on the mel axis.
double axis_value(FrequencyScale scale, double f_hz)
{
    return scale == FrequencyScale::mel ? hz_to_mel(f_hz) : f_hz;
}

double axis_frequency(FrequencyScale scale, double value)
{
    return scale == FrequencyScale::mel ? mel_to_hz(value) : value;
}

// Samples the spectrogram onto the map's grid. It reads the scale and the two frequency limits
// from the state, but not its pane list, so it can run while the panes are still being added.
void fill_map(QCPColorMap* map, const Spectrogram* data, const SpectrogramState& state)
{
    if (data == nullptr || data->columns() == 0) {
        map->data()->clear();
        return;
    }
    // One row per pixel of the pane where it has been laid out, so that a
    // line one bin wide keeps a row of its own; before that (a figure drawn
    // straight to a file) a fixed count.
    const int height = map->keyAxis()->axisRect()->height();
    // A pane 350 px high gets 350 rows, one 2000 px high is held to 1200, and one of 40 px counts
    // as not laid out and gets 600.
    const std::size_t rows =
        height >= 50 ? std::min<std::size_t>(static_cast<std::size_t>(height), 2 * spectrogram_rows) : spectrogram_rows;
    const SpectrogramImage image = spectrogram_image(*data, state.look.scale, state.f_lo_hz, state.f_hi_hz, rows);
    QCPColorMapData* cells = map->data();
    cells->setSize(static_cast<int>(image.columns), static_cast<int>(image.rows));
    // The value range is given in axis coordinates and spans the same limits as the image, so the
    // rows line up with the ticks of set_frequency_axis.
    cells->setRange(QCPRange(data->times_s.front(), data->times_s.back()),
                    QCPRange(axis_value(state.look.scale, state.f_lo_hz), axis_value(state.look.scale, state.f_hi_hz)));
    // The image is stored column after column: the cell of column c and row r is at c * rows + r.
    for (std::size_t c = 0; c < image.columns; ++c) {
        const float* column = image.values.data() + c * image.rows;
        for (std::size_t r = 0; r < image.rows; ++r)
            cells->setCell(static_cast<int>(c), static_cast<int>(r), static_cast<double>(column[r]));
    }
}

// The loudest value of every pane rounded up to 10 dB; -20 dB without data.
double automatic_top(const SpectrogramState& state)
{
    // Starts at minus infinity so that panes without data, or holding nothing but minus infinity,
    // fail the isfinite test below and give -20. A NaN level never wins, because std::max keeps
    // its first argument when the comparison is false.
    float loudest = -std::numeric_limits<float>::infinity();
    for (const auto& pane : state.panes) {
        if (!pane.data)
            continue;
        for (const float v : pane.data->db)
            loudest = std::max(loudest, v);
    }
    // A loudest value of -13.2 dB gives ceil(-1.32) = -1 and so -10 dB; 3 dB gives 10 dB.
    return std::isfinite(loudest) ? 10.0 * std::ceil(static_cast<double>(loudest) / 10.0) : -20.0;
}

// Sets the range on the colour scale, which passes it on to the maps attached to it, so equal
// colours mean equal levels in all panes. With a top of -10 dB and a range of 100 dB the colours
// run from -110 to -10 dB.
void apply_levels(SpectrogramState& state)
{
    if (!state.colour_scale)
        return;
    const double top = std::isfinite(state.look.db_top) ? state.look.db_top : automatic_top(state);
    state.colour_scale->setDataRange(QCPRange(top - state.look.db_range, top));
}

QString title_text(const SpectrogramSettings& settings)
{
    QString window = qs(window_name(settings.window.kind));
    // Needs a window name of at least one character.
    window[0] = window[0].toUpper();
    if (settings.window.kind == WindowKind::kaiser)
        window += QStringLiteral(" (β = %1)").arg(settings.window.kaiser_beta, 0, 'g', 4);
    return QStringLiteral("Spectrogram: %1 window, %2 samples, %3% overlap")
        .arg(window)
        .arg(settings.size)
        .arg(settings.overlap_percent, 0, 'g', 4);
}

// Three significant digits above 1 kHz, four below: 500 becomes "500" and 20000 becomes "20k".
QString hz_label(double f)
{
    return f >= 1000.0 ? QStringLiteral("%1k").arg(f / 1000.0, 0, 'g', 3) : QString::number(f, 'g', 4);
}

// Places labelled ticks at round frequencies up to the top of the axis; at 44100 Hz the limit is
// 22050 Hz, so 20k is the last one. The linear scale matches neither branch and keeps
// QCustomPlot's own ticker.
void set_frequency_axis(QCPAxis* y, FrequencyScale scale, double f_hi_hz)
{
    if (scale == FrequencyScale::logarithmic) {
        y->setScaleType(QCPAxis::stLogarithmic);
        auto ticker = QSharedPointer<QCPAxisTickerText>::create();
        for (const double f : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0, 50000.0,
                               100000.0}) {
            if (f <= f_hi_hz)
                ticker->addTick(f, hz_label(f));
        }
        y->setTicker(ticker);
    } else if (scale == FrequencyScale::mel) {
        // The tick sits at the mel coordinate but carries the label in Hz, so the positions must
        // use the same conversion as axis_value.
        auto ticker = QSharedPointer<QCPAxisTickerText>::create();
        for (const double f : {0.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0, 50000.0,
                               100000.0}) {
            if (f <= f_hi_hz)
                ticker->addTick(hz_to_mel(f), hz_label(f));
        }
        y->setTicker(ticker);
    }
}

// Leaves out panes that have no data yet. The shared pointers are copied, not the columns.
std::vector<CsvColumn> csv_of(const SpectrogramState& state)
{
    std::vector<std::pair<std::string, std::shared_ptr<const Spectrogram>>> panes;
    for (const auto& pane : state.panes) {
        if (pane.data)
            panes.emplace_back(pane.name, pane.data);
    }
    return spectrogram_panes_csv_columns(panes);
}

}  // namespace

QCPColorGradient spectrogram_gradient(SpectrogramColours colours)
{
    QCPColorGradient gradient;
    gradient.clearColorStops();
    if (colours == SpectrogramColours::greyscale) {
        gradient.setColorStopAt(0.0, QColor(0, 0, 0));
        gradient.setColorStopAt(1.0, QColor(255, 255, 255));
    } else {
        // Samples of a ramp whose lightness (CIE L*) rises evenly from 15 to
        // 92 while the hue turns from blue through teal and green to yellow.
        constexpr std::array<QRgb, 11> stops{0x440154, 0x482475, 0x414487, 0x355f8d, 0x2a788e, 0x21918c,
                                             0x22a884, 0x44bf70, 0x7ad151, 0xbddf26, 0xfde725};
        // Spreads the eleven stops evenly over 0 to 1, a tenth apart, so 0x21918c lands at 0.5.
        // QColor ignores the alpha byte of a QRgb, which is zero here, and makes the colours
        // opaque.
        for (std::size_t i = 0; i < stops.size(); ++i)
            gradient.setColorStopAt(static_cast<double>(i) / static_cast<double>(stops.size() - 1), QColor(stops[i]));
    }
    gradient.setColorInterpolation(QCPColorGradient::ciRGB);
    // Cells without a number take the darkest colour instead of leaving holes in the picture.
    gradient.setNanHandling(QCPColorGradient::nhLowestColor);
    gradient.setLevelCount(256);
    return gradient;
}

void draw_spectrogram(Figure& figure, const SpectrogramFigureInput& input, const SpectrogramLook& look)
{
    figure.clear_figure();
    // Must come before the new state is made, as both carry the same object name. Deleting it also
    // empties the QPointer held by the callbacks of the previous drawing. On a first drawing this
    // deletes null, which does nothing.
    delete state_of(figure);
    auto* state = new SpectrogramState(figure);
    state->look = look;
    state->sample_rate = input.sample_rate;
    state->f_hi_hz = input.sample_rate / 2.0;
    // A logarithmic axis cannot reach 0 Hz, so it starts at the floor instead.
    state->f_lo_hz = look.scale == FrequencyScale::logarithmic ? spectrogram_log_floor_hz : 0.0;

    // The title and the scale name the settings the columns were made with.
    SpectrogramSettings shown = input.settings;
    // The first pane with data decides; while all of them are still being computed, the requested
    // settings stay.
    for (const SpectrogramPane& pane : input.panes) {
        if (pane.data) {
            shown = pane.data->settings;
            break;
        }
    }
    auto* title = new QCPTextElement(&figure, title_text(shown), font_pt(figure, 12));
    figure.plotLayout()->addElement(0, 0, title);
    // Two columns: the stack of panes on the left, the colour scale on the right. The stretch
    // factors leave nearly all the width to the panes.
    auto* body = new QCPLayoutGrid;
    figure.plotLayout()->addElement(1, 0, body);
    auto* stack = new QCPLayoutGrid;
    stack->setRowSpacing(8);
    body->addElement(0, 0, stack);

    // One group ties the left and right margins of the panes together, so their time axes line up
    // however wide the tick labels are. It also aligns the ends of the colour bar with the top of
    // the first pane and the bottom of the last.
    auto* margins = new QCPMarginGroup(&figure);
    auto* scale = new QCPColorScale(&figure);
    body->addElement(0, 1, scale);
    body->setColumnStretchFactor(0, 1.0);
    body->setColumnStretchFactor(1, 0.01);
    scale->setType(QCPAxis::atRight);
    scale->setBarWidth(14);
    scale->setGradient(spectrogram_gradient(look.colours));
    scale->axis()->setLabel(qs(scaling_label(shown.scaling)));
    scale->axis()->setLabelFont(font_pt(figure, 10));
    scale->axis()->setTickLabelFont(font_pt(figure, 9));
    scale->setMarginGroup(QCP::msTop | QCP::msBottom, margins);
    state->colour_scale = scale;

    const std::size_t count = input.panes.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto* area = new QCPAxisRect(&figure, true);
        stack->addElement(static_cast<int>(i), 0, area);
        area->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
        if (i == 0)
            area->setMarginGroup(QCP::msLeft | QCP::msRight | QCP::msTop, margins);
        // setMarginGroup changes just the sides it is given, so a single pane, being first and
        // last at once, keeps the top side set above.
        if (i + 1 == count)
            area->setMarginGroup(QCP::msLeft | QCP::msRight | QCP::msBottom, margins);
        QCPAxis* x = area->axis(QCPAxis::atBottom);
        QCPAxis* y = area->axis(QCPAxis::atLeft);
        for (QCPAxis* axis : {x, y}) {
            axis->setTickLabelFont(font_pt(figure, 9));
            axis->setLabelFont(font_pt(figure, 10));
            axis->grid()->setVisible(false);
            axis->setSubTicks(false);
        }
        // Shown without ticks or labels, these two axes merely close the frame.
        for (QCPAxis* axis : {area->axis(QCPAxis::atTop), area->axis(QCPAxis::atRight)}) {
            axis->setVisible(true);
            axis->setTicks(false);
            axis->setTickLabels(false);
        }
        set_frequency_axis(y, look.scale, state->f_hi_hz);
        y->setLabel(QStringLiteral("Frequency (Hz)"));
        if (i + 1 == count)
            x->setLabel(QStringLiteral("Time (seconds)"));
        area->setRangeDragAxes(x, y);
        area->setRangeZoomAxes(x, y);

        auto* map = new QCPColorMap(x, y);
        // Ties the map to the scale's gradient and data range, so neither is set on the map
        // itself.
        map->setColorScale(scale);
        map->setInterpolate(true);
        map->setTightBoundary(false);
        state->panes.push_back({input.panes[i].name, input.panes[i].data, area, map});
        fill_map(map, input.panes[i].data.get(), *state);

        // The lower bound keeps the range from being empty for a zero duration; QCustomPlot
        // ignores such a range and would keep its default one.
        x->setRange(0.0, std::max(input.duration_s, 1e-3));
        y->setRange(axis_value(look.scale, state->f_lo_hz), axis_value(look.scale, state->f_hi_hz));

        auto* name = new QCPItemText(&figure);
        name->setClipToAxisRect(true);
        name->setClipAxisRect(area);
        // Ratios of the pane count from its upper left corner, so the name stays put during
        // zooming: in a pane of 800 by 500 px it starts 8 px in and 20 px down.
        name->position->setType(QCPItemPosition::ptAxisRectRatio);
        name->position->setAxisRect(area);
        name->position->setCoords(0.01, 0.04);
        name->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        name->setText(qs(input.panes[i].name));
        name->setFont(font_pt(figure, 9));
        name->setColor(Qt::white);
        name->setBrush(QColor(0, 0, 0, 150));
        name->setPadding(QMargins(4, 2, 4, 2));
        figure.add_home_view(area);
    }
    // Runs after the loop because an automatic top is taken over all panes.
    apply_levels(*state);

    // One time axis and one frequency axis for every pane.
    for (std::size_t i = 1; i < state->panes.size(); ++i) {
        QCPAxisRect* first = state->panes.front().area;
        QCPAxisRect* other = state->panes[i].area;
        figure.link_x_axes(first, other);
        QCPAxis* ya = first->axis(QCPAxis::atLeft);
        QCPAxis* yb = other->axis(QCPAxis::atLeft);
        QObject::connect(ya, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), yb,
                         qOverload<const QCPRange&>(&QCPAxis::setRange));
        QObject::connect(yb, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), ya,
                         qOverload<const QCPRange&>(&QCPAxis::setRange));
    }

    // The callbacks stay with the figure and can outlive this state. The QPointer lets them return
    // nothing once it has been deleted, where a plain pointer would dangle.
    QPointer<SpectrogramState> guarded(state);
    figure.set_point_readout([&figure, guarded](QCPAxisRect* area, double x, double y) -> QString {
        if (!guarded)
            return {};
        // Finds the pane by its axis rect and turns the y coordinate back into Hz, which is what
        // spectrogram_readout expects.
        for (std::size_t i = 0; i < guarded->panes.size(); ++i) {
            if (guarded->panes[i].area == area)
                return spectrogram_readout(figure, i, x, axis_frequency(guarded->look.scale, y));
        }
        return {};
    });
    figure.set_csv_table([guarded] { return guarded ? csv_of(*guarded) : std::vector<CsvColumn>{}; });
    figure.refresh();
}

// Null data is allowed and empties the pane.
void set_spectrogram_pane(Figure& figure, std::size_t pane, std::shared_ptr<const Spectrogram> data)
{
    SpectrogramState* state = state_of(figure);
    if (state == nullptr || pane >= state->panes.size() || !state->panes[pane].map)
        return;
    // Stored before the levels are set, so that an automatic top already counts the new data. If
    // the loudest value of all panes rises from -13 to 3 dB, the top moves from -10 to 10 dB and
    // the other panes are recoloured too. A fixed top does not depend on the data and needs no
    // update.
    state->panes[pane].data = std::move(data);
    fill_map(state->panes[pane].map, state->panes[pane].data.get(), *state);
    if (!std::isfinite(state->look.db_top))
        apply_levels(*state);
    figure.refresh();
}

// Entries keep the pane order; one is null if its axis rect has since been deleted.
std::vector<QCPAxisRect*> spectrogram_areas(const Figure& figure)
{
    std::vector<QCPAxisRect*> areas;
    if (const SpectrogramState* state = state_of(figure)) {
        for (const auto& pane : state->panes)
            areas.push_back(pane.area);
    }
    return areas;
}

QString spectrogram_readout(const Figure& figure, std::size_t pane, double t_s, double f_hz)
{
    const SpectrogramState* state = state_of(figure);
    if (state == nullptr || pane >= state->panes.size() || !state->panes[pane].data)
        return {};
    // The text reports the time and frequency of the point found, not the ones passed in, for
    // example "t = 1.250 s   f = 440.0 Hz   Clean recording: -32.5 dB".
    const auto point = spectrogram_point(*state->panes[pane].data, t_s, f_hz);
    if (!point)
        return {};
    return QStringLiteral("t = %1 s   f = %2 Hz   %3: %4 dB")
        .arg(point->time_s, 0, 'f', 3)
        .arg(point->frequency_hz, 0, 'f', 1)
        .arg(qs(state->panes[pane].name))
        .arg(point->db, 0, 'f', 1);
}

// The first pane can speak for the others because draw_spectrogram links their time axes. Returns
// 0 to 0 when there is no pane to ask.
std::pair<double, double> spectrogram_time_range(const Figure& figure)
{
    const SpectrogramState* state = state_of(figure);
    if (state == nullptr || state->panes.empty() || !state->panes.front().area)
        return {0.0, 0.0};
    const QCPRange range = state->panes.front().area->axis(QCPAxis::atBottom)->range();
    return {range.lower, range.upper};
}

}  // namespace sorvane
