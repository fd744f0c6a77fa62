#pragma once

#include <QWidget>

class QAction;
class QToolButton;

namespace quelmo {

// The menu row: a flat button for each command, picture beside caption; an item whose action
// has a menu opens it when pressed.
class MenuRow : public QWidget {
    Q_OBJECT
public:
    explicit MenuRow(QWidget* parent);
    QToolButton* AddItem(QAction* action);
};

} // namespace quelmo
