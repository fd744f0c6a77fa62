#pragma once

#include <QIcon>
#include <QList>
#include <QObject>

namespace quelmo {

// The three 16 x 16 menu pictures: 0 background colour, 1 text colour, 2 help.
class MenuPictureList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QList<QIcon> pictures;
};

} // namespace quelmo
