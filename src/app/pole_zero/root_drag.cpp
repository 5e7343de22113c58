/*
 * Converts between plane and pixel coordinates, finds the root near a pixel and turns a gesture
 * into successive edits of a form. A drag opens with press, start or the first nudge, runs through
 * move or move_to, and closes with release or cancel. Each frame is computed from the form saved
 * at the start, and the latest result waits in moved_ for release.
 */
#include "app/pole_zero/root_drag.h"

#include "base/error.h"

#include <cmath>

namespace sorvane {

// Pixel y grows downwards and the imaginary part upwards, so y is measured from the bottom edge.
// The bounds must differ. With x from -2 to 2 over 400 px and left_px 50, a real part of 0 lands
// at 250.
Pixel PlaneMap::to_pixel(Complex s) const
{
    return {(s.real() - x_lower) / (x_upper - x_lower) * width_px + left_px,
            bottom_px - (s.imag() - y_lower) / (y_upper - y_lower) * height_px};
}

Complex PlaneMap::to_plane(Pixel p) const
{
    return {(p.x - left_px) / width_px * (x_upper - x_lower) + x_lower,
            (bottom_px - p.y) / height_px * (y_upper - y_lower) + y_lower};
}

double PlaneMap::x_per_px() const
{
    return std::abs(to_plane({1.0, 0.0}).real() - to_plane({0.0, 0.0}).real());
}

double PlaneMap::y_per_px() const
{
    return std::abs(to_plane({0.0, 1.0}).imag() - to_plane({0.0, 0.0}).imag());
}

namespace {

double distance(Pixel a, Pixel b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool has_root(const PoleZeroForm& form, RootRef root)
{
    return root.index < form.side(root.kind).roots.size();
}

}  // namespace

// A root exactly pick_radius_px away still counts, and on a tie the later candidate wins, so zeros
// beat poles.
std::optional<RootRef> root_near(const PoleZeroForm& form, const PlaneMap& map, Pixel at)
{
    std::optional<RootRef> best;
    double best_d = pick_radius_px;
    for (RootKind kind : {RootKind::pole, RootKind::zero}) {
        const auto& roots = form.side(kind).roots;
        for (std::size_t i = 0; i < roots.size(); ++i) {
            for (double sign : {1.0, -1.0}) {
                const Complex member{roots[i].value.real(), sign * roots[i].value.imag()};
                const double d = distance(map.to_pixel(member), at);
                if (d <= best_d) {
                    best_d = d;
                    best = RootRef{kind, i};
                }
            }
        }
    }
    return best;
}

Pixel root_pixel(const PoleZeroForm& form, const PlaneMap& map, RootRef root)
{
    return map.to_pixel(form.side(root.kind).roots.at(root.index).value);
}

bool RootDrag::press(const PoleZeroForm& form, const PlaneMap& map, Pixel at)
{
    const std::optional<RootRef> root = root_near(form, map, at);
    if (!root || !start(form, *root))
        return false;
    const Pixel upper = root_pixel(form, map, *root);
    // Set after start, which clears it. A root drawn at (100, 50) and pressed at (97, 52) gives
    // (3, -2); adding this to each pointer position keeps the root from jumping.
    grab_offset_ = {upper.x - at.x, upper.y - at.y};
    const Complex value = form.side(root->kind).roots[root->index].value;
    if (upper.y != at.y && value.imag() != 0.0) {
        // Grabbing the lower member: the offset is to the mirror image.
        const Pixel lower = map.to_pixel(std::conj(value));
        if (distance(lower, at) < std::hypot(grab_offset_.x, grab_offset_.y))
            grab_offset_ = {lower.x - at.x, lower.y - at.y};
    }
    return true;
}

bool RootDrag::start(const PoleZeroForm& form, RootRef root)
{
    if (!has_root(form, root))
        return false;
    active_ = true;
    by_keys_ = false;
    start_ = form;
    start_root_ = root;
    root_ = root;
    grab_offset_ = {};
    moved_.reset();
    return true;
}

std::optional<RootEdit> RootDrag::move(const PlaneMap& map, Pixel pointer, bool leave_real_axis)
{
    if (!active_ || by_keys_)
        return std::nullopt;
    const Pixel p{pointer.x + grab_offset_.x, pointer.y + grab_offset_.y};
    Complex to = map.to_plane(p);
    // Compared in pixels, so the snap feels the same at any zoom.
    if (std::abs(p.y - map.to_pixel({0.0, 0.0}).y) <= axis_snap_px)
        to.imag(0.0);
    return move_to(to, leave_real_axis);
}

std::optional<RootEdit> RootDrag::move_to(Complex to, bool leave_real_axis)
{
    if (!active_)
        return std::nullopt;
    RootEdit edit;
    try {
        // The target is absolute and applied to the saved form, so frames do not build on one
        // another.
        edit = move_root(start_, start_root_, to, leave_real_axis);
    } catch (const Error&) {
        // A single zero may not leave the axis (H would become improper).
        edit = move_root(start_, start_root_, to, false);
    }
    root_ = edit.root;
    moved_ = edit.form;
    return edit;
}

std::optional<RootEdit> RootDrag::nudge(const PoleZeroForm& form, RootRef selected, const PlaneMap& map, int dx_px,
                                        int dy_px, bool leave_real_axis)
{
    if ((active_ && !by_keys_) || !has_root(form, selected))
        return std::nullopt;
    // Read from the current form, so repeated steps add up although move_to edits the saved one.
    const Complex v = form.side(selected.kind).roots[selected.index].value;
    if (dy_px != 0 && v.imag() == 0.0 && !leave_real_axis)
        return std::nullopt;
    const double ux = map.x_per_px();
    const double uy = map.y_per_px();
    Complex to{v.real() + dx_px * ux, v.imag() + dy_px * uy};
    // A pair less than half a pixel from the axis lands on it: 1.2 pixels up, one step down leaves
    // 0.2, which becomes 0.
    if (v.imag() != 0.0 && std::abs(to.imag()) < 0.5 * uy)
        to.imag(0.0);
    if (!active_) {
        start(form, selected);
        // Must follow start, which clears the flag.
        by_keys_ = true;
    }
    return move_to(to, leave_real_axis || v.imag() != 0.0);
}

std::optional<PoleZeroForm> RootDrag::release()
{
    // Taken before cancel, which empties moved_; empty if no frame moved the root.
    std::optional<PoleZeroForm> applied = std::move(moved_);
    cancel();
    return applied;
}

void RootDrag::cancel()
{
    active_ = false;
    by_keys_ = false;
    moved_.reset();
}

}  // namespace sorvane
