#pragma once

#include <QScrollArea>

namespace sorvane {

// The scrolling control column. The wheel scrolls by whole units: the delta
// divided by 120, sign reversed, truncated towards zero (+120 is one unit up,
// -240 two down). A delta under 120 in size (a touchpad or a high-resolution
// wheel) is kept and added to the next ones until they make a whole unit;
// what is left over after a whole unit waits for the next event. Entering
// the column gives it the keyboard focus, without a focus ring.
class ControlColumn final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int unit_px = 30;

    explicit ControlColumn(QWidget* parent = nullptr);

    // Units a wheel delta scrolls by; negative is up.
    [[nodiscard]] static int wheel_units(int delta);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int pending_delta_ = 0;   // wheel delta not yet scrolled, under 120 in size
};

}  // namespace sorvane
