/*
 * Switches the application palette between the starting one and a dark one as the desktop portal
 * reports its preference. The constructor subscribes to changes and asks for the current value;
 * both answers are unwrapped by SchemeOf and end in Apply, which alone sets the palette. It all
 * runs through Qt's event loop, so nothing changes until that loop delivers a reply or signal.
 */
#include "ui/desktopcolourscheme.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quelmo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr uint kPreferDark = 1;

// Read answers a variant that holds the value's own variant; SettingChanged hands the value's
// variant alone. Anything but an unsigned number counts as "no preference".
uint SchemeOf(QVariant value) {
    // Peels at most three wrappers; a value nested deeper is still no plain number and falls
    // through to 0.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.metaType().id() == QMetaType::UInt)
        return value.toUInt();
    return 0;
}

} // namespace

// The starting palette is copied before anything here can replace it; Apply restores it and judges
// from it whether the theme was dark already.
DesktopColourScheme::DesktopColourScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), startPalette_(QGuiApplication::palette()) {
    if (!bus_.isConnected())
        return;
    // Subscribed before the value is asked for, so a change made between the two is not missed.
    // The string-based SLOT must match the declared slot's signature.
    bus_.connect(kService, kPath, kSettings, QStringLiteral("SettingChanged"), this,
                 SLOT(SettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(kService, kPath, kSettings, QStringLiteral("Read"));
    read << kGroup << kKey;
    // The watcher is a child of this object, so it goes with it if no reply has come; otherwise it
    // deletes itself after the reply.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError()) // no portal, or no such setting: the palette stays
            Apply(SchemeOf(reply.value().variant()));
    });
}

void DesktopColourScheme::SettingChanged(const QString& group, const QString& key,
                                         const QDBusVariant& value) {
    // The portal sends this signal for other settings too.
    if (group == kGroup && key == kKey)
        Apply(SchemeOf(value.variant()));
}

void DesktopColourScheme::Apply(uint scheme) {
    // Tested against the starting palette, not the current one, which may be the dark one set
    // here. With a light start the answers 1, 1, 2 set dark, do nothing, then restore.
    const bool wantDark = scheme == kPreferDark && !IsDark(startPalette_);
    if (wantDark == darkApplied_)
        return;
    darkApplied_ = wantDark;
    QApplication::setPalette(wantDark ? DarkPalette() : startPalette_);
}

// A palette counts as dark when its window background is darker than the text on it; equal
// lightness counts as light.
bool DesktopColourScheme::IsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

QPalette DesktopColourScheme::DarkPalette() {
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor text(230, 230, 230);
    const QColor disabledText(128, 128, 128);
    // Argument order: window text, button, light, dark, mid, text, bright text, base, window.
    QPalette p(text, window, QColor(80, 80, 80), QColor(25, 25, 25), QColor(40, 40, 40), text,
               QColor(255, 255, 255), base, window);
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Shadow, QColor(15, 15, 15));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, QColor(30, 30, 30));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Highlight, QColor(38, 95, 160));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(190, 150, 255));
    // setColor without a group writes all colour groups, so the Disabled overrides must come after
    // the calls above or they would be lost.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 70));
    return p;
}

} // namespace quelmo
