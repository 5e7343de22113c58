#pragma once

#include <qcustomplot.h>

namespace sorvane {

// Multi-line text in a rounded box, anchored at a point given in fractions of
// a plot area (0, 0 = lower left, 1, 1 = upper right). The text starts at the
// anchor's x; with Qt::AlignTop it hangs down from the anchor, with
// Qt::AlignBottom it stands on it. The box (face and edge) is drawn at the
// given opacity, the text opaque.
class TextBox : public QCPAbstractItem {
public:
    struct Style {
        double font_pt = 10.0;
        QColor face;
        double opacity = 1.0;
    };

    TextBox(QCustomPlot* plot, QCPAxisRect* area, const QString& text, double fx, double fy,
            Qt::Alignment vertical, const Style& style);

    [[nodiscard]] const QString& text() const { return text_; }
    // Outer rectangle of the box in widget pixels, as last laid out.
    [[nodiscard]] QRectF box_rect() const;

    double selectTest(const QPointF& pos, bool only_selectable,
                      QVariant* details = nullptr) const override;

protected:
    void draw(QCPPainter* painter) override;

private:
    QCPItemPosition* const anchor_;
    QString text_;
    Qt::Alignment vertical_;
    Style style_;
};

// Pixel size of a font given in points on a figure shown at 100 dpi.
[[nodiscard]] int figure_font_px(double points);

}  // namespace sorvane
