#pragma once

#include <QProxyStyle>

namespace sorvane {

// The platform style, except that a group frame's title gets all the width
// its text takes. Some styles size the title by the ink of its glyphs, which
// for a colour emoji is narrower than its advance, so a title such as
// "🔊 Add Gaussian White Noise" lost its last letters.
class GroupTitleStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
};

// Makes GroupTitleStyle the application's style (once; later calls keep it).
void use_group_title_style();

}  // namespace sorvane
