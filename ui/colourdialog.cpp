/*
 * Runs the colour chooser over the owner window and keeps its result.
 */
#include "ui/colourdialog.h"

#include "ui/services.h"

#include <QWidget>

namespace quelmo {

ColourDialog::ColourDialog(IColourChooser& chooser, QWidget* owner)
    : QObject(owner), chooser_(chooser), owner_(owner) {}

bool ColourDialog::Execute() {
    const std::optional<ColourValue> chosen = chooser_.Execute(owner_, colour);
    // On cancel the colour stays as the caller set it.
    if (!chosen)
        return false;
    colour = *chosen;
    return true;
}

} // namespace quelmo
