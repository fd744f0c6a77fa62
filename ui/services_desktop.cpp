#include "ui/colours.h"
#include "ui/images.h"
#include "ui/portalcolourpicker.h"
#include "ui/portalpickcontrols.h"
#include "ui/services.h"

#include <QClipboard>
#include <QColorDialog>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace quelmo {

namespace {

class DesktopClipboard final : public IClipboard {
public:
    Result<void, ClipboardError> SetText(const std::string& utf8) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return Failure(ClipboardError::Refused);
        const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        clipboard->setText(text, QClipboard::Clipboard);
        // Qt reports no failure of its own: on X11 we must now own the selection, elsewhere the
        // text must read back.
        const bool taken = QGuiApplication::platformName() == QLatin1String("xcb")
                               ? clipboard->ownsClipboard()
                               : clipboard->text(QClipboard::Clipboard) == text;
        if (!taken)
            return Failure(ClipboardError::Refused);
        return {};
    }
};

class DesktopColourChooser final : public IColourChooser {
public:
    DesktopColourChooser() {
        // The portal is asked once the window's start is done, so that the first dialog
        // already knows; nothing waits for the answer.
        QTimer::singleShot(0, &probeContext_, [this] { Picker(); });
    }

    std::optional<ColourValue> Execute(QWidget* owner, ColourValue initial) override {
        // Custom colours are kept by QColorDialog itself for the rest of the run.
        QColorDialog dialog(PlainColour(initial), owner);
        dialog.setOptions(QColorDialog::DontUseNativeDialog);
        const PortalPickControls pick(dialog, Picker());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QColor picked = dialog.selectedColor();
        if (!picked.isValid())
            return std::nullopt;
        return FromQColor(picked);
    }

private:
    PortalColourPicker& Picker() {
        if (!picker_) {
            picker_ = std::make_unique<PortalColourPicker>(QDBusConnection::sessionBus());
            picker_->Probe();
        }
        return *picker_;
    }

    QObject probeContext_; // ends the start-up probe's timer with the chooser
    std::unique_ptr<PortalColourPicker> picker_;
};

class DesktopErrorBox final : public IErrorBox {
public:
    void ShowError(QWidget* owner, const QString& caption, const QString& text) override {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
        box.exec();
    }
};

class DesktopAboutBox final : public IAboutBox {
public:
    void Show(QWidget* owner, const QString& title, const QString& extraText) override {
        QMessageBox box(owner);
        box.setObjectName(QStringLiteral("AboutBox"));
        box.setWindowTitle(title);
        box.setTextFormat(Qt::PlainText);
        // The extra text separates its lines with CR LF; a label breaks lines at LF alone.
        QString text = extraText;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        box.setText(text);
        QIcon icon = QGuiApplication::windowIcon();
        if (icon.isNull())
            icon = ApplicationIcon();
        const qreal dpr = owner ? owner->devicePixelRatio() : qGuiApp->devicePixelRatio();
        box.setIconPixmap(icon.pixmap(QSize(32, 32), dpr));
        box.setStandardButtons(QMessageBox::Ok);
        // A message box sizes itself to its text; two short lines would leave no room for the
        // title in the window frame.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(240, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        box.exec();
    }
};

class DesktopUrlOpener final : public IUrlOpener {
public:
    void Open(const std::string& address) override {
        QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(address)));
    }
};

} // namespace

Services Services::Desktop() {
    Services s;
    s.FillFromDesktop();
    return s;
}

void Services::FillFromDesktop() {
    if (!clipboard)
        clipboard = std::make_unique<DesktopClipboard>();
    if (!colourChooser)
        colourChooser = std::make_unique<DesktopColourChooser>();
    if (!errorBox)
        errorBox = std::make_unique<DesktopErrorBox>();
    if (!aboutBox)
        aboutBox = std::make_unique<DesktopAboutBox>();
    if (!urlOpener)
        urlOpener = std::make_unique<DesktopUrlOpener>();
}

} // namespace quelmo
