#include "ui/grouptitlestyle.h"

#include <QStyleOptionGroupBox>

#include <algorithm>

namespace quelmo {

GroupTitleStyle::GroupTitleStyle(const QString& baseKey) : QProxyStyle(baseKey) {}

QRect GroupTitleStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                      SubControl part, const QWidget* widget) const {
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    if (control != CC_GroupBox || part != SC_GroupBoxLabel)
        return rect;
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (!group || (group->features & QStyleOptionFrame::Flat))
        return rect;
    // One line of the title's font, its ink starting a pixel below the frame's top edge: the text
    // is drawn centred in the rectangle, and a CJK face keeps a few empty pixels above its ink,
    // so the toolkit's taller rectangle pushed the ink down onto the first row of fields.
    const QFontMetrics& fm = group->fontMetrics;
    const int spaceAboveInk = fm.ascent() + fm.tightBoundingRect(group->text).top();
    rect.moveTop(std::min(0, 1 - spaceAboveInk));
    rect.setHeight(fm.height());
    rect.translate(group->direction == Qt::RightToLeft ? -kTitleIndent : kTitleIndent, 0);
    return rect;
}

} // namespace quelmo
