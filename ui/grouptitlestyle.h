#pragma once

#include <QProxyStyle>

namespace quelmo {

// The window's style for its group frames: the title stands indented from the frame's left edge
// and at its very top, as the window's fixed layout expects. The fields of a group sit at fixed
// places 15 or 16 pixels down; the toolkit's own title starts at the edge, where the window's
// edge is, and its text runs down to the first field.
//
// Usage: one instance owned by the window, set on each group frame with QWidget::setStyle (a
// widget's style is not handed on to its children). Everything else is the base style's.
class GroupTitleStyle final : public QProxyStyle {
public:
    // `baseKey` names the base style as QStyleFactory knows it (the application style's name).
    explicit GroupTitleStyle(const QString& baseKey);

    // Logical pixels between the frame's left edge and the title.
    static constexpr int kTitleIndent = 8;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
};

} // namespace quelmo
