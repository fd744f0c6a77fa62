#pragma once

#include <QObject>

namespace quelmo {

// Holds the window's actions; every user command is one of them.
class ActionStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace quelmo
