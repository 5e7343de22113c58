/*
 * Turns mouse, wheel, key and menu events on two plane views into edits of one filter, held both
 * as coefficients in filter_ and as factored roots in form_. Gesture frames pass through RootDrag
 * and show_drag, single edits through apply_edit, and both end in install, which replaces filter_,
 * form_ and the selection together. Hovered and selected roots are indices into form_, so code
 * that replaces form_ resets or replaces them too. Drag frames emit filter_dragged; a finished
 * gesture or edit emits filter_released. An empty form_ means there is nothing to show or edit.
 */
#include "app/pole_zero/pole_zero_plot.h"

#include "app/pole_zero/plane_view.h"
#include "app/pole_zero/pole_zero_painter.h"
#include "app/pole_zero/root_value_dialog.h"
#include "base/error.h"

#include <qcustomplot.h>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

// Four significant digits, for menu labels only: 1234.56 reads "1235", while the menu action keeps
// the unrounded value.
QString number(double value)
{
    return QString::number(value, 'g', 4);
}

Pixel pixel_of(QPointF p)
{
    return {p.x(), p.y()};
}

}  // namespace

PoleZeroPlot::PoleZeroPlot(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    s_view_ = new PlaneView(this);
    z_view_ = new PlaneView(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(s_view_, 3);
    layout->addWidget(z_view_, 2);
    style_planes(*s_view_, *z_view_);

    // The mouse events arrive at the child views, not at this widget; the filter sees them first
    // and can keep them from the plot's own handlers by returning true.
    s_view_->installEventFilter(this);
    z_view_->installEventFilter(this);

    // Modal dialogs by default; set_value_prompt and set_warning_sink replace them.
    prompt_ = [this](const QString& title_text, Complex current) {
        return ask_root_value(this, title_text, current);
    };
    warn_ = [this](const QString& message) { QMessageBox::warning(this, "Warning", message); };

    // Starts with H = 1/(s + 1), a single pole at -1. This ends in fit_view and redraw, so both
    // views must already exist.
    set_filter({{1}, {1, 1}});
}

PoleZeroPlot::~PoleZeroPlot() = default;

QSize PoleZeroPlot::sizeHint() const
{
    return {1000, 600};
}

QCustomPlot* PoleZeroPlot::s_plane() const
{
    return s_view_;
}

QCustomPlot* PoleZeroPlot::z_plane() const
{
    return z_view_;
}

void PoleZeroPlot::set_value_prompt(ValuePrompt prompt)
{
    prompt_ = std::move(prompt);
}

void PoleZeroPlot::set_warning_sink(WarningSink sink)
{
    warn_ = std::move(sink);
}

void PoleZeroPlot::set_filter(const AnalogFilter& filter)
{
    // Without a form the comparison is skipped, so a filter that could not be factored is tried
    // again, and the constructor's first call goes through.
    if (form_ && filter == filter_)
        return;
    filter_ = filter;
    try {
        form_ = to_pole_zero(filter);
    } catch (const Error&) {
        form_.reset();
    }
    // These refer to roots of the previous form. The drag is dropped without filter_released,
    // because the filter it was editing has been replaced.
    selected_.reset();
    hovered_.reset();
    drag_.cancel();
    fit_view();
}

// Refits and redraws even when the values are unchanged, so a zoom made by the user is lost on
// each call.
void PoleZeroPlot::set_sampling(std::optional<int> sample_rate, double design_freq_hz)
{
    sample_rate_ = sample_rate;
    design_freq_hz_ = design_freq_hz;
    fit_view();
}

// Const for callers, although the lookup may fill the mutable cache.
std::shared_ptr<const DigitalRoots> PoleZeroPlot::digital_roots() const
{
    if (!form_)
        return nullptr;
    return z_roots_.get(filter_, *form_, sample_rate_, design_freq_hz_);
}

void PoleZeroPlot::fit_view()
{
    std::vector<Complex> s_points;
    if (form_) {
        s_points = all_roots(form_->num);
        const std::vector<Complex> p = all_roots(form_->den);
        s_points.insert(s_points.end(), p.begin(), p.end());
    }
    // The largest root magnitude sets the scale. With no roots, or all of them at the origin, it
    // falls back to 1 so that the box keeps a size. A lone pole at -1 gives extent 1 and the
    // bounds {0, 0.3, -0.5, 0.5}.
    double extent = 0.0;
    for (const Complex& p : s_points)
        extent = std::max(extent, std::abs(p));
    if (extent == 0.0)
        extent = 1.0;
    // The origin, and a strip of the right half-plane, always in view.
    s_view_->set_box(box_around(s_points, {0, 0.3 * extent, -0.5 * extent, 0.5 * extent}, 0.12, 1e-300));

    // Digital roots of magnitude 4 or more are left out of the fit, so that one far-off root does
    // not shrink the unit circle.
    std::vector<Complex> z_points;
    if (const std::shared_ptr<const DigitalRoots> d = digital_roots()) {
        for (const auto* list : {&d->poles, &d->zeros})
            for (const RootGroup& g : *list)
                if (std::abs(g.value) < 4.0)
                    z_points.push_back(g.value);
    }
    z_view_->set_box(box_around(z_points, {-1, 1, -1, 1}, 0.08, 2.0));
    redraw();
}

// An index outside the current form becomes no selection. facts_text and the edit methods index
// the roots with selected_ unchecked and rely on this.
void PoleZeroPlot::select(std::optional<RootRef> root)
{
    if (root && (!form_ || root->index >= form_->side(root->kind).roots.size()))
        root.reset();
    selected_ = root;
    redraw();
}

QString PoleZeroPlot::facts_text() const
{
    const std::optional<RootRef> shown = hovered_ ? hovered_ : selected_;
    if (!form_ || !shown)
        return {};
    return QString::fromStdString(
        describe_root(form_->side(shown->kind).roots[shown->index], shown->kind));
}

PlaneMap PoleZeroPlot::s_map() const
{
    return s_view_->plane_map();
}

// Needs a form. The qualified name is required because the member hides the free function of the
// same name.
QPointF PoleZeroPlot::root_pixel(RootRef root) const
{
    const Pixel p = sorvane::root_pixel(*form_, s_map(), root);
    return {p.x, p.y};
}

Complex PoleZeroPlot::s_at(QPointF pixel) const
{
    return s_map().to_plane(pixel_of(pixel));
}

std::optional<RootRef> PoleZeroPlot::root_near(QPointF pixel) const
{
    if (!form_)
        return std::nullopt;
    return sorvane::root_near(*form_, s_map(), pixel_of(pixel));
}

// Poles first, then zeros, each in form order. A conjugate pair is one group and so one Tab stop.
std::vector<RootRef> PoleZeroPlot::tab_order() const
{
    std::vector<RootRef> order;
    if (!form_)
        return order;
    for (RootKind kind : {RootKind::pole, RootKind::zero})
        for (std::size_t i = 0; i < form_->side(kind).roots.size(); ++i)
            order.push_back({kind, i});
    return order;
}

// Shared end of drag frames and single edits. filter_ is derived from the form before anything is
// stored, so an Error thrown there leaves the plot as it was. Because filter_ matches what is
// emitted, set_filter recognises its echo and returns early. The view is not refitted, which keeps
// the pixel mapping steady under a moving pointer. Signals are left to the callers.
void PoleZeroPlot::install(PoleZeroForm form, std::optional<RootRef> selected)
{
    filter_ = to_filter(form);
    form_ = std::move(form);
    selected_ = selected;
    hovered_.reset();
    redraw();
}

// Unlike a mouse press this has no grab offset: drag_to places the root itself at the given point.
void PoleZeroPlot::begin_drag(RootRef root)
{
    if (!form_ || !drag_.start(*form_, root))
        return;
    selected_ = root;
    hovered_.reset();
    redraw();
}

// A frame of a drag: the edited H is shown and previewed, not applied.
void PoleZeroPlot::show_drag(const std::optional<RootEdit>& edit)
{
    // Empty when no drag is active or a key step was refused; then nothing is drawn or emitted.
    if (!edit)
        return;
    install(edit->form, edit->root);
    emit filter_dragged(filter_);
}

void PoleZeroPlot::drag_to(Complex to, bool leave_real_axis)
{
    show_drag(drag_.move_to(to, leave_real_axis));
}

void PoleZeroPlot::end_drag()
{
    if (!drag_.active())
        return;
    // release yields a form only if some frame moved the root, so a plain click on a root emits
    // nothing. The form itself is not needed here, since the last frame already installed it.
    const bool moved = drag_.release().has_value();
    redraw();
    if (moved)
        emit filter_released(filter_);
}

// Runs one complete edit on the current form. The edit returns a new form and reports refusal by
// throwing Error, so on failure the filter, form and selection stay untouched and only the warning
// callback hears of it. The signal is sent after the try block, when filter() already returns the
// new filter.
void PoleZeroPlot::apply_edit(const std::function<RootEdit(const PoleZeroForm&)>& edit)
{
    if (!form_)
        return;
    try {
        RootEdit result = edit(*form_);
        // After a removal there is no root left to select; otherwise the selection follows the
        // root to its index in the new form.
        const std::optional<RootRef> root =
            result.removed ? std::nullopt : std::optional<RootRef>(result.root);
        install(std::move(result.form), root);
    } catch (const Error& e) {
        if (warn_)
            warn_(QString::fromStdString(e.what()));
        return;
    }
    emit filter_released(filter_);
}

void PoleZeroPlot::add_root_at(RootKind kind, Complex value)
{
    apply_edit([&](const PoleZeroForm& form) { return add_root(form, kind, value); });
}

void PoleZeroPlot::remove_selected()
{
    if (!selected_)
        return;
    const RootRef root = *selected_;
    apply_edit([&](const PoleZeroForm& form) { return remove_root(form, root); });
}

// Does nothing without a selection, a form or a prompt, and a cancelled prompt changes nothing
// either.
void PoleZeroPlot::set_selected_value()
{
    if (!selected_ || !form_ || !prompt_)
        return;
    const RootRef root = *selected_;
    const Complex current = form_->side(root.kind).roots[root.index].value;
    const std::optional<Complex> value =
        prompt_(root.kind == RootKind::pole ? "Set pole value" : "Set zero value", current);
    if (!value)
        return;
    apply_edit([&](const PoleZeroForm& form) { return set_root(form, root, *value); });
}

// dy_px counts upwards, towards larger imaginary parts. The first step opens a key drag in
// RootDrag, which stays open until keyReleaseEvent ends it.
void PoleZeroPlot::move_selected_by(int dx_px, int dy_px, bool leave_real_axis)
{
    if (!form_ || !selected_)
        return;
    show_drag(drag_.nudge(*form_, *selected_, s_map(), dx_px, dy_px, leave_real_axis));
}

std::unique_ptr<QMenu> PoleZeroPlot::context_menu_at(QPointF pixel)
{
    auto menu = std::make_unique<QMenu>(this);
    const std::optional<RootRef> near = root_near(pixel);
    // The root under the pointer wins over the selected one, which serves as the target when the
    // pointer is on empty plane.
    const std::optional<RootRef> target = near ? near : selected_;
    if (form_ && target) {
        const RootGroup& g = form_->side(target->kind).roots[target->index];
        const QString what = QString(target->kind == RootKind::pole ? "pole" : "zero") +
                             (g.is_pair() ? " pair" : "");
        const RootRef root = *target;
        // The reference is captured by value because the action runs after this function has
        // returned. It is selected first since the edit methods work on selected_, which may be
        // another root.
        menu->addAction("Set " + what + " value…", this, [this, root] {
            select(root);
            set_selected_value();
        });
        menu->addAction("Remove " + what, this, [this, root] {
            select(root);
            remove_selected();
        });
        menu->addSeparator();
    }
    Complex s = s_at(pixel);
    // Close to the real axis the point counts as real, by the same pixel tolerance as a drag, so
    // the pair actions below are disabled there.
    if (std::abs(pixel.y() - s_view_->yAxis->coordToPixel(0.0)) <= RootDrag::axis_snap_px)
        s.imag(0.0);
    const double re = s.real();
    // A click below the axis offers the same pair as its mirror image above: -2 - j3 gives "-2 ±
    // j3".
    const double im = std::abs(s.imag());
    for (RootKind kind : {RootKind::pole, RootKind::zero}) {
        const QString name = kind == RootKind::pole ? "pole" : "zero";
        menu->addAction(QString("Add real %1 at %2").arg(name, number(re)), this,
                        [this, kind, re] { add_root_at(kind, {re, 0.0}); });
        QAction* pair = menu->addAction(
            QString("Add %1 pair at %2 ± j%3").arg(name, number(re), number(im)), this,
            [this, kind, re, im] { add_root_at(kind, {re, im}); });
        pair->setEnabled(im > 0.0);
    }
    menu->addSeparator();
    menu->addAction("Fit view to the roots", this, [this] { fit_view(); });
    // Without a form every edit would be a no-op, so the whole menu is greyed out.
    menu->setEnabled(form_.has_value());
    return menu;
}

void PoleZeroPlot::replot_now()
{
    s_view_->replot(QCustomPlot::rpImmediateRefresh);
    z_view_->replot(QCustomPlot::rpImmediateRefresh);
}

// The facts of the digital root under the pointer, from the cached roots.
void PoleZeroPlot::hover_z_plane(QPointF pixel)
{
    QString text;
    if (const std::shared_ptr<const DigitalRoots> d = digital_roots()) {
        const PlaneMap map = z_view_->plane_map();
        double best = pick_radius_px;
        for (RootKind kind : {RootKind::pole, RootKind::zero}) {
            for (const RootGroup& g : kind == RootKind::pole ? d->poles : d->zeros) {
                // A group stores one value, so the conjugate is tested as well and either member
                // of a pair can be hovered. A real root is merely tested twice at the same place.
                for (double sign : {1.0, -1.0}) {
                    const Complex member{g.value.real(), sign * g.value.imag()};
                    const Pixel p = map.to_pixel(member);
                    const double dist = std::hypot(p.x - pixel.x(), p.y - pixel.y());
                    // Ties go to the later candidate, so a zero lying exactly on a pole is the one
                    // described.
                    if (dist <= best) {
                        best = dist;
                        text = z_root_text(g, kind, *sample_rate_);
                        z_hover_at_ = member;
                    }
                }
            }
        }
    }
    // Pointer moves that leave the text unchanged cost no redraw.
    if (text != z_hover_text_) {
        z_hover_text_ = text;
        redraw();
    }
}

// Handles the events of both views. Returning true consumes an event; returning false lets the
// view process it as well.
bool PoleZeroPlot::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = dynamic_cast<PlaneView*>(watched);
    if (view == nullptr)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The click lands on a child view, so the focus is taken here for the arrow, Delete and
        // Return keys to work afterwards.
        setFocus(Qt::MouseFocusReason);
        if (view != s_view_ || mouse->button() != Qt::LeftButton)
            return false;
        // While an arrow key holds a drag open, a left press is swallowed so that it cannot
        // restart the drag from another root.
        if (drag_.by_keys())
            return true;
        if (form_ && drag_.press(*form_, s_map(), pixel_of(mouse->position()))) {
            selected_ = drag_.root();
            hovered_.reset();
            redraw();
            s_view_->setCursor(Qt::ClosedHandCursor);
        } else {
            select(std::nullopt);
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // During a mouse drag the pointer moves the root and hovering is not looked up.
        if (view == s_view_ && drag_.active() && !drag_.by_keys()) {
            show_drag(drag_.move(s_map(), pixel_of(mouse->position()),
                                 mouse->modifiers().testFlag(Qt::ShiftModifier)));
            return true;
        }
        if (view == s_view_) {
            const std::optional<RootRef> root = root_near(mouse->position());
            s_view_->setCursor(root ? Qt::OpenHandCursor : Qt::CrossCursor);
            if (root != hovered_) {
                hovered_ = root;
                redraw();
            }
        } else {
            hover_z_plane(mouse->position());
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (view == s_view_ && drag_.active() && !drag_.by_keys()) {
            s_view_->setCursor(Qt::OpenHandCursor);
            end_drag();
            return true;
        }
        return false;
    case QEvent::MouseButtonDblClick:
        fit_view();
        return true;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Qt reports 120 units for one notch of a common wheel; finer devices give fractions. One
        // notch up passes the factor 0.85, one down about 1.18, so the two cancel out.
        const double steps = wheel->angleDelta().y() / 120.0;
        const Complex about{view->xAxis->pixelToCoord(wheel->position().x()),
                            view->yAxis->pixelToCoord(wheel->position().y())};
        view->zoom(std::pow(0.85, steps), about);
        redraw();
        return true;
    }
    case QEvent::Resize:
        if (hovered_ || selected_ || !z_hover_text_.isEmpty())
            redraw();
        return false;
    // Leaving either view clears both hovers; the selection stays.
    case QEvent::Leave:
        if (hovered_ || !z_hover_text_.isEmpty()) {
            hovered_.reset();
            z_hover_text_.clear();
            redraw();
        }
        return false;
    case QEvent::ContextMenu:
        if (view == s_view_) {
            auto* context = static_cast<QContextMenuEvent*>(event);
            // exec blocks until the menu closes, so the menu outlives the action it runs.
            std::unique_ptr<QMenu> menu = context_menu_at(context->pos());
            menu->exec(context->globalPos());
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Keys not handled here go to the base class and are not accepted, so they can still reach a
// parent widget.
void PoleZeroPlot::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Left:
        move_selected_by(-1, 0, shift);
        break;
    case Qt::Key_Right:
        move_selected_by(1, 0, shift);
        break;
    case Qt::Key_Up:
        move_selected_by(0, 1, shift);
        break;
    case Qt::Key_Down:
        move_selected_by(0, -1, shift);
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        remove_selected();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        set_selected_value();
        break;
    case Qt::Key_Escape:
        select(std::nullopt);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PoleZeroPlot::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                       key == Qt::Key_Down;
    // A held key also sends auto-repeat releases; only the real one ends the gesture, so holding
    // an arrow gives many filter_dragged and one filter_released.
    if (arrow && !event->isAutoRepeat() && drag_.by_keys()) {
        end_drag();
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void PoleZeroPlot::contextMenuEvent(QContextMenuEvent* event)
{
    // With no pointer position to go by, the menu opens at the selected root, or else in the
    // middle of the s-plane.
    const QPointF pixel = selected_ && form_ ? root_pixel(*selected_)
                                             : QPointF(s_view_->width() / 2.0, s_view_->height() / 2.0);
    std::unique_ptr<QMenu> menu = context_menu_at(pixel);
    menu->exec(s_view_->mapToGlobal(pixel.toPoint()));
    event->accept();
}

// Steps the selection before letting the focus move on. With three roots and none selected, Tab
// goes from -1 to 0 and Shift+Tab from 3 to 2. Tab from the last root gives 3, out of range, so
// the selection is cleared and the base class moves the focus.
bool PoleZeroPlot::focusNextPrevChild(bool next)
{
    const std::vector<RootRef> order = tab_order();
    if (!order.empty() && hasFocus()) {
        std::ptrdiff_t at = -1;
        if (selected_) {
            const auto it = std::find(order.begin(), order.end(), *selected_);
            at = it - order.begin();
        } else {
            at = next ? -1 : static_cast<std::ptrdiff_t>(order.size());
        }
        const std::ptrdiff_t to = at + (next ? 1 : -1);
        if (to >= 0 && to < static_cast<std::ptrdiff_t>(order.size())) {
            select(order[static_cast<std::size_t>(to)]);
            return true;
        }
        select(std::nullopt);
    }
    return QWidget::focusNextPrevChild(next);
}

void PoleZeroPlot::redraw()
{
    draw_s_plane();
    draw_z_plane();
}

void PoleZeroPlot::draw_s_plane()
{
    sorvane::draw_s_plane(*s_view_, {form_ ? &*form_ : nullptr, hovered_, selected_, facts_text()});
}

void PoleZeroPlot::draw_z_plane()
{
    // The scene holds only a raw pointer, so this local keeps the roots alive while they are
    // drawn.
    const std::shared_ptr<const DigitalRoots> roots = digital_roots();
    sorvane::draw_z_plane(*z_view_, {sample_rate_, design_freq_hz_, roots.get(),
                                     form_ && !form_->den.roots.empty(), z_hover_text_, z_hover_at_});
}

}  // namespace sorvane
