#include "ui/colourdialog.h"

#include "ui/services.h"

#include <QWidget>

namespace quelmo {

ColourDialog::ColourDialog(IColourChooser& chooser, QWidget* owner)
    : QObject(owner), chooser_(chooser), owner_(owner) {}

bool ColourDialog::Execute() {
    ColourValue chosen = colour;
    if (!chooser_.Execute(owner_, colour, chosen))
        return false;
    colour = chosen;
    return true;
}

} // namespace quelmo
