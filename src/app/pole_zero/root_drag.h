#pragma once

#include "dsp/pole_zero.h"

#include <optional>

namespace sorvane {

// A point in the pixels of a plane's widget: x to the right, y downwards.
struct Pixel {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// How a plane is laid out on its widget, as a linear axis pair of
// QCustomPlot maps it (the same arithmetic, so that both give the same
// pixels): the axis ranges and the plot area's left column, width, bottom
// row and height in pixels.
struct PlaneMap {
    double x_lower = -1.0, x_upper = 1.0;
    double y_lower = -1.0, y_upper = 1.0;
    double left_px = 0.0, width_px = 1.0;
    double bottom_px = 1.0, height_px = 1.0;

    [[nodiscard]] Pixel to_pixel(Complex s) const;
    [[nodiscard]] Complex to_plane(Pixel p) const;
    // The plane units one pixel spans along each axis.
    [[nodiscard]] double x_per_px() const;
    [[nodiscard]] double y_per_px() const;
};

// The root group drawn within pick_radius_px of `at` (either member of a
// pair), the nearest one; poles before zeros where both are as near.
inline constexpr double pick_radius_px = 10.0;
[[nodiscard]] std::optional<RootRef> root_near(const PoleZeroForm& form, const PlaneMap& map, Pixel at);

// Where a group is drawn: its upper member (or the real root).
[[nodiscard]] Pixel root_pixel(const PoleZeroForm& form, const PlaneMap& map, RootRef root);

// Dragging one root group on the s-plane, without a widget: what the mouse
// and the arrow keys do to H between the press and the release.
//
//  - press() grabs the root under the pointer and remembers the offset from
//    the pointer to the member grabbed (the lower one of a pair when that
//    is nearer), so the root does not jump to the pointer.
//  - move() puts the grabbed member under the pointer (less that offset).
//    A pair stays a pair with its conjugate; within axis_snap_px of the
//    real axis it lands on it (two real roots). A real root stays on the
//    axis unless `leave_real_axis` (Shift), except a single zero, which
//    may never leave it (H would have more zeros than poles). Each move
//    starts from the form at the press, so that moving back undoes it. The
//    edit returned is the one to preview: H changes, nothing is applied.
//  - nudge() is the arrow keys: the selected root by whole pixels; Up and
//    Down take a real root off the axis only with Shift, and a pair within
//    half a pixel of the axis lands on it.
//  A mouse drag ignores the keys and a key drag the mouse until it ends.
//  - release() ends the gesture: the form of the last move is the one to
//    apply; nothing when the root never moved (a click selects only).
class RootDrag {
public:
    static constexpr double axis_snap_px = 4.0;

    // False, and no drag, when no root lies under `at`.
    bool press(const PoleZeroForm& form, const PlaneMap& map, Pixel at);
    // A drag of `root` with no grab offset (scripts, the keys). False for a
    // root the form does not have.
    bool start(const PoleZeroForm& form, RootRef root);

    // The edit to show; nullopt when no drag runs.
    [[nodiscard]] std::optional<RootEdit> move(const PlaneMap& map, Pixel pointer, bool leave_real_axis);
    // The same to a point of the plane, already snapped.
    [[nodiscard]] std::optional<RootEdit> move_to(Complex to, bool leave_real_axis);
    // One arrow key: starts a drag of `selected` in `form` when none runs.
    // Nullopt when there is nothing to move (no such root, or Up and Down
    // on a real root without Shift).
    [[nodiscard]] std::optional<RootEdit> nudge(const PoleZeroForm& form, RootRef selected, const PlaneMap& map,
                                                int dx_px, int dy_px, bool leave_real_axis);

    // Ends the drag: the form to apply, or nullopt when nothing moved.
    [[nodiscard]] std::optional<PoleZeroForm> release();
    // Ends the drag and forgets it (the filter was replaced meanwhile).
    void cancel();

    [[nodiscard]] bool active() const { return active_; }
    // The drag runs on the arrow keys (nudge), not the mouse.
    [[nodiscard]] bool by_keys() const { return active_ && by_keys_; }
    // The group being dragged (where it is now, after merges).
    [[nodiscard]] RootRef root() const { return root_; }

private:
    bool active_ = false;
    PoleZeroForm start_;
    RootRef start_root_;
    RootRef root_;
    Pixel grab_offset_;   // from the pointer to the grabbed member
    bool by_keys_ = false;
    std::optional<PoleZeroForm> moved_;
};

}  // namespace sorvane
