#include "app/group_title_style.h"

#include <QApplication>
#include <QStyleOptionGroupBox>

#include <algorithm>

namespace sorvane {

QRect GroupTitleStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                      const QWidget* widget) const
{
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    if (control != CC_GroupBox || sub != SC_GroupBoxLabel)
        return rect;
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (!box || box->text.isEmpty())
        return rect;
    // Room for the text's advance plus the two pixels styles keep around it,
    // never beyond the frame's right edge.
    const int needed = box->fontMetrics.size(Qt::TextShowMnemonic, box->text).width() + 2;
    if (rect.width() < needed)
        rect.setWidth(std::min(needed, option->rect.right() - rect.left() + 1));
    return rect;
}

void use_group_title_style()
{
    if (!qobject_cast<GroupTitleStyle*>(QApplication::style()))
        QApplication::setStyle(new GroupTitleStyle);
}

}  // namespace sorvane
