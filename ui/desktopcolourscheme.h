#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>

namespace quelmo {

// Follows the desktop's light or dark preference, as the desktop portal's settings state it
// (org.freedesktop.appearance color-scheme: 0 no preference, 1 dark, 2 light). Qt 6.4 reads no
// such preference itself: a GNOME desktop set to dark still gives a program its light palette.
// When the desktop prefers dark and the palette the program started with is light, the whole
// application gets DarkPalette(); any other answer brings the starting palette back. A platform
// theme that is dark already is left alone.
//
// Usage: one instance, created after the QApplication and before the first window:
//     QApplication app(argc, argv);
//     DesktopColourScheme colourScheme;
//     MainWindow window;
// The preference is asked without waiting (the window may show light for the moment the portal
// takes to answer) and changes made later in the desktop's settings are followed. No portal, or
// one without the setting, leaves the palette as it is.
class DesktopColourScheme final : public QObject {
    Q_OBJECT
public:
    explicit DesktopColourScheme(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);

    // The palette the program uses on a dark desktop: light text on dark grey, every text role
    // at a contrast of at least 4.5:1 against the background it is drawn on.
    static QPalette DarkPalette();
    static bool IsDark(const QPalette& palette);

    // Applies one answer of the portal (a color-scheme value).
    void Apply(uint scheme);

private Q_SLOTS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection bus_;
    QPalette startPalette_;
    bool darkApplied_ = false;
};

} // namespace quelmo
