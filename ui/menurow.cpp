#include "ui/menurow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QToolButton>

namespace quelmo {

namespace {

// A menu-bar item that opens its menu on a press, like the items of a menu bar, without the
// small drop-down arrow a tool button draws when it has a menu. A style sheet could hide the
// arrow too, but the first one in a program builds Qt's style-sheet engine for the whole run,
// which start-up then paid for one arrow.
class MenuRowButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override {
        QToolButton::initStyleOption(option);
        option->features &= ~QStyleOptionToolButton::HasMenu;
    }
};

} // namespace

MenuRow::MenuRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
}

QToolButton* MenuRow::AddItem(QAction* action) {
    auto* button = new MenuRowButton(this);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    if (action->menu())
        button->setPopupMode(QToolButton::InstantPopup);
    addAction(action);
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->insertWidget(row->count() - 1, button);
    return button;
}

} // namespace quelmo
