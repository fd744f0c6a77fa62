#pragma once

#include "core/colour/colour.h"

#include <QObject>

class QWidget;

namespace quelmo {

class IColourChooser;

// The colour dialog as the window uses it: set colour, Execute, read colour back on OK.
class ColourDialog : public QObject {
    Q_OBJECT
public:
    ColourDialog(IColourChooser& chooser, QWidget* owner);
    ColourValue colour = 0;
    bool Execute();

private:
    IColourChooser& chooser_;
    QWidget* owner_;
};

} // namespace quelmo
