/*
 * Asks the desktop portal over D-Bus which Screenshot version it has and, on request, for one
 * colour from the screen, without blocking on either answer. A pick has two stages: the reply to
 * PickColor names a Request object, and the outcome comes as that object's Response signal. The
 * request path, the pending flag and the generation number tie the stages together, so that a late
 * reply to an aborted or answered pick is dropped. A pick fails unless an earlier probe found the
 * portal able to do it.
 */
#include "ui/portalcolourpicker.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quelmo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
constexpr uint kPickColorSince = 2; // the Screenshot portal's version that added PickColor

// Reads one 0..1 channel; NaN and infinities are not colours.
std::optional<int> Channel(double v) {
    // Tested before the clamp, which would let NaN through to lround and turn an infinity into 0
    // or 255.
    if (!std::isfinite(v))
        return std::nullopt;
    // 0.5 gives 127.5, which lround takes to 128; 1.2 is clamped to 1.0 and gives 255.
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

} // namespace

PortalColourPicker::PortalColourPicker(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

PortalColourPicker::~PortalColourPicker() {
    Abort();
}

void PortalColourPicker::Probe() {
    if (probing_)
        return;
    if (!bus_.isConnected()) {
        state_ = State::Unavailable;
        // Queued, so that the caller has returned from Probe before the answer comes; with the
        // picker as context, the call is dropped if the picker is deleted first.
        QMetaObject::invokeMethod(
            this, [this] { emit AvailabilityKnown(false); }, Qt::QueuedConnection);
        return;
    }
    probing_ = true;
    // The frontend offers the Screenshot interface only where a back end serves it; asking for
    // its version answers both questions at once.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kScreenshot << QStringLiteral("version");
    // The watcher is the picker's child, so a reply that comes after the picker is gone runs
    // nothing.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        probing_ = false;
        const QDBusPendingReply<QDBusVariant> reply = *w;
        bool ok = false;
        // An error reply leaves ok false, which counts as unavailable just as a version below 2
        // does.
        const uint version = reply.isError() ? 0 : reply.value().variant().toUInt(&ok);
        state_ = ok && version >= kPickColorSince ? State::Available : State::Unavailable;
        emit AvailabilityKnown(state_ == State::Available);
    });
}

void PortalColourPicker::Pick(const QString& parentWindow) {
    if (Busy())
        return;
    if (!Available()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit Failed({PortalError::Kind::NotOffered, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    // The reply handler keeps this number. The pending flag alone would not do: after an abort and
    // a new pick it is set again, and the old reply would pass for the new one.
    const quint64 generation = ++generation_;
    // The portal names the Request after our unique name and this token. Listening before the
    // call means an answer that comes at once is not lost.
    const QString token =
        QStringLiteral("quelmo%1_%2").arg(++tokens_).arg(QRandomGenerator::global()->generate());
    // A unique name such as ":1.42" loses its colon and becomes "1_42", the form it takes in a
    // Request path.
    QString sender = bus_.baseService().mid(1);
    sender.replace(u'.', u'_');
    Subscribe(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
    pickPending_ = true;

    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kScreenshot, QStringLiteral("PickColor"));
    call << parentWindow << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (generation != generation_ || !pickPending_)
                    return; // aborted, or already answered through the predicted Request
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (reply.isError()) {
                    // State is cleared before the signal, so a slot that calls Pick again does not
                    // find the picker busy.
                    Finish();
                    emit Failed({PortalError::Kind::CallFailed, reply.error().message().isEmpty()
                                                                    ? reply.error().name()
                                                                    : reply.error().message()});
                    return;
                }
                // Older portals name the Request differently: listen where it really is.
                const QString path = reply.value().path();
                if (path != requestPath_) {
                    // Unsubscribe goes first because it reads the old path from requestPath_,
                    // which Subscribe overwrites.
                    Unsubscribe();
                    Subscribe(path);
                }
            });
}

void PortalColourPicker::Abort() {
    if (!Busy())
        return;
    // Makes the reply to a PickColor call still under way stale, so that it cannot subscribe again
    // after Finish.
    ++generation_;
    if (!requestPath_.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(kService, requestPath_, kRequest,
                                                            QStringLiteral("Close"));
        // Sent without waiting for a reply; it has to come before Finish, which clears the path it
        // is addressed to.
        bus_.asyncCall(close);
    }
    Finish();
}

void PortalColourPicker::OnResponse(uint response, const QVariantMap& results) {
    if (!pickPending_)
        return;
    // Ends the pick before any signal goes out; the call's own reply, should it come after this,
    // then finds nothing pending.
    Finish();
    // Code 0 is success, 1 is the user's cancel, and any other value means the request ended some
    // other way. Success without a readable colour is still reported as a failure.
    switch (response) {
    case 0:
        if (const std::optional<QColor> colour = ColourOfResults(results))
            emit Picked(*colour);
        else
            emit Failed({PortalError::Kind::NoColour, {}});
        return;
    case 1:
        emit Cancelled();
        return;
    default:
        emit Failed({PortalError::Kind::Ended, {}});
        return;
    }
}

void PortalColourPicker::Subscribe(const QString& path) {
    requestPath_ = path;
    // The slot is looked up by this string at run time, so a change to OnResponse's parameters has
    // to be made here and in Unsubscribe as well.
    bus_.connect(kService, path, kRequest, QStringLiteral("Response"), this,
                 SLOT(OnResponse(uint, QVariantMap)));
}

void PortalColourPicker::Unsubscribe() {
    if (requestPath_.isEmpty())
        return;
    bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(OnResponse(uint, QVariantMap)));
    requestPath_.clear();
}

// Clears both things Busy looks at, the path and the flag.
void PortalColourPicker::Finish() {
    Unsubscribe();
    pickPending_ = false;
}

QString PortalColourPicker::ParentWindowHandle(const QWidget* window) {
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    const QWidget* top = window->window();
    // The id is written in base 16 without a prefix: window 255 becomes "x11:ff".
    return QStringLiteral("x11:%1").arg(static_cast<qulonglong>(top->winId()), 0, 16);
}

std::optional<QColor> PortalColourPicker::ColourOfResults(const QVariantMap& results) {
    const QVariant value = results.value(QStringLiteral("color"));
    // Qt leaves a structure inside a variant map undecoded as a QDBusArgument. A missing "color"
    // key gives an invalid variant, which fails this test too.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = value.value<QDBusArgument>();
    // Checked before reading, since the three extractions below fit only a structure of three
    // doubles.
    if (arg.currentSignature() != QLatin1String("(ddd)"))
        return std::nullopt;
    double r = 0, g = 0, b = 0;
    arg.beginStructure();
    arg >> r >> g >> b;
    arg.endStructure();
    return ColourFromChannels(r, g, b);
}

std::optional<QColor> PortalColourPicker::ColourFromChannels(double red, double green,
                                                             double blue) {
    // One unreadable channel rejects the whole colour; none is replaced by a default.
    const auto r = Channel(red), g = Channel(green), b = Channel(blue);
    if (!r || !g || !b)
        return std::nullopt;
    return QColor(*r, *g, *b);
}

} // namespace quelmo
