#pragma once

#include "core/base/result.h"
#include "core/colour/colour.h"
#include "ui/errors.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace quelmo {

// The small interfaces behind which the window reaches the desktop, so that tests can put
// doubles in their place.

class IClipboard {
public:
    virtual ~IClipboard() = default;
    // Replaces the clipboard's content with plain text; fails when another program holds it.
    virtual Result<void, ClipboardError> SetText(const std::string& utf8) = 0;
};

class IColourChooser {
public:
    virtual ~IColourChooser() = default;
    // Opens on `initial`; the choice on OK, nothing on cancel.
    virtual std::optional<ColourValue> Execute(QWidget* owner, ColourValue initial) = 0;
};

class IErrorBox {
public:
    virtual ~IErrorBox() = default;
    virtual void ShowError(QWidget* owner, const QString& caption, const QString& text) = 0;
};

class IAboutBox {
public:
    virtual ~IAboutBox() = default;
    virtual void Show(QWidget* owner, const QString& title, const QString& extraText) = 0;
};

class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual void Open(const std::string& address) = 0;
};

struct Services {
    std::unique_ptr<IClipboard> clipboard;
    std::unique_ptr<IColourChooser> colourChooser;
    std::unique_ptr<IErrorBox> errorBox;
    std::unique_ptr<IAboutBox> aboutBox;
    std::unique_ptr<IUrlOpener> urlOpener;

    // The desktop's own: QClipboard, QColorDialog, QMessageBox, the About box, QDesktopServices.
    static Services Desktop();
    // Fills every empty slot with the desktop's implementation.
    void FillFromDesktop();
};

} // namespace quelmo
