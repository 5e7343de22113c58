/*
 * Places and paints a text box over a plot area, sized from the font metrics of its text. The
 * constructor fixes the anchor as a ratio of the area, box_rect turns it into pixels on demand,
 * and draw paints into that rectangle. Both methods derive font and padding from the same style,
 * and must keep doing so for the text to fit.
 */
#include "figures/text_box.h"

#include <algorithm>
#include <cmath>

namespace sorvane {

// Rounds to the nearest pixel: 10 pt is 13.9 and gives 14.
int figure_font_px(double points)
{
    return static_cast<int>(std::lround(points * 100.0 / 72.0));
}

TextBox::TextBox(QCustomPlot* plot, QCPAxisRect* area, const QString& text, double fx, double fy,
                 Qt::Alignment vertical, const Style& style)
    : QCPAbstractItem(plot), anchor_(createPosition(QLatin1String("anchor"))), text_(text),
      vertical_(vertical), style_(style)
{
    setSelectable(false);
    setClipToAxisRect(false);
    anchor_->setType(QCPItemPosition::ptAxisRectRatio);
    anchor_->setAxisRect(area);
    // Axis rect ratios grow downwards while fy grows upwards, so an fy of 0.9 becomes 0.1.
    anchor_->setCoords(fx, 1.0 - fy);
}

QRectF TextBox::box_rect() const
{
    QFont font = mParentPlot->font();
    font.setPixelSize(figure_font_px(style_.font_pt));
    const QFontMetricsF metrics(font);
    QRectF text_rect = metrics.boundingRect(QRectF(0, 0, 10000, 10000),
                                            Qt::AlignLeft | Qt::AlignTop, text_);
    // A closing line break is an empty last line, and takes its room.
    const auto lines = static_cast<double>(text_.count(QLatin1Char('\n')) + 1);
    text_rect.setHeight(std::max(text_rect.height(), lines * metrics.lineSpacing()));
    const QPointF anchor = anchor_->pixelPosition();
    // The padding is added outside the text: at 14 px it is 4.2 px, and the box edge lies that far
    // left of the anchor.
    const double pad = 0.3 * font.pixelSize();
    const double top = vertical_.testFlag(Qt::AlignBottom) ? anchor.y() - text_rect.height()
                                                           : anchor.y();
    return QRectF(anchor.x(), top, text_rect.width(), text_rect.height())
        .adjusted(-pad, -pad, pad, pad);
}

double TextBox::selectTest(const QPointF&, bool, QVariant*) const
{
    // A negative distance tells QCustomPlot that nothing was hit.
    return -1.0;
}

void TextBox::draw(QCPPainter* painter)
{
    QFont font = mParentPlot->font();
    font.setPixelSize(figure_font_px(style_.font_pt));
    const QRectF box = box_rect();
    const double pad = 0.3 * font.pixelSize();

    painter->save();
    painter->setOpacity(style_.opacity);
    painter->setPen(QPen(Qt::black, 1.0));
    painter->setBrush(style_.face);
    painter->drawRoundedRect(box, pad, pad);
    // Back to full opacity before the text, which would otherwise fade with the box.
    painter->setOpacity(1.0);
    painter->setFont(font);
    painter->setPen(Qt::black);
    painter->drawText(box.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignTop, text_);
    painter->restore();
}

}  // namespace sorvane
