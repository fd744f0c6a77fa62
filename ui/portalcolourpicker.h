#pragma once

#include "ui/errors.h"

#include <QColor>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class QWidget;

namespace quelmo {

// Screen colour picking through the desktop portal: org.freedesktop.portal.Screenshot's
// PickColor on the session bus, which the desktop offers where a program may not read the
// screen itself (Wayland).
//
//   auto* picker = new PortalColourPicker(QDBusConnection::sessionBus(), parent);
//   connect(picker, &PortalColourPicker::AvailabilityKnown, ...);
//   picker->Probe();                  // asks the portal, never waits for it; the answer comes
//                                     // as AvailabilityKnown, also when there is no bus
//   if (picker->Available())
//       picker->Pick(PortalColourPicker::ParentWindowHandle(dialog));
//                                     // then exactly one of Picked, Cancelled, Failed
//   picker->Abort();                  // the asking window went away: no signal follows, and
//                                     // the portal is told to close its request
//
// One pick at a time: Pick while Busy() is ignored; Pick where the portal offers no picking
// fails. Every signal is delivered from the event
// loop, never from inside Probe or Pick.
class PortalColourPicker final : public QObject {
    Q_OBJECT
public:
    explicit PortalColourPicker(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalColourPicker() override;

    void Probe();
    bool Available() const { return state_ == State::Available; }
    bool Known() const { return state_ != State::Unknown; }
    bool Busy() const { return !requestPath_.isEmpty() || pickPending_; }

    void Pick(const QString& parentWindow);
    void Abort();

    // The parent window as the portal names it: "x11:<hex id>" on X11, empty where the
    // platform has no name for it that another process can use.
    static QString ParentWindowHandle(const QWidget* window);

    // The colour of a successful answer's results ("color": three doubles in 0..1), or nothing
    // when the results hold none that can be read.
    static std::optional<QColor> ColourOfResults(const QVariantMap& results);
    // Three channels in 0..1 as the portal gives them, rounded to 8 bits; values outside the
    // range are clamped, NaN and infinities give nothing.
    static std::optional<QColor> ColourFromChannels(double red, double green, double blue);

signals:
    void AvailabilityKnown(bool available);
    void Picked(const QColor& colour);
    void Cancelled();
    void Failed(const quelmo::PortalError& error);

private slots:
    void OnResponse(uint response, const QVariantMap& results);

private:
    enum class State { Unknown, Available, Unavailable };

    void Subscribe(const QString& path);
    void Unsubscribe();
    void Finish();

    QDBusConnection bus_;
    State state_ = State::Unknown; // the last answer; kept while a new probe runs
    bool probing_ = false;
    QString requestPath_; // the Request whose Response we listen for
    bool pickPending_ = false;
    quint64 generation_ = 0; // a reply to an aborted pick carries an older number
    quint64 tokens_ = 0;
};

} // namespace quelmo
