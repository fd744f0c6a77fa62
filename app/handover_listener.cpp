#include "app/handover_listener.h"

#include "app/instance.h"

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/socket.h>
#include <unistd.h>

namespace quelmo {
namespace {

// A copy that hands over writes a few bytes and closes at once; one that stays longer is not
// one of ours and is dropped.
constexpr int kPeerTimeoutMs = 2000;

bool SameUser(const QLocalSocket* peer) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred,
                      &len) == 0 &&
           cred.uid == geteuid();
}

} // namespace

HandOverListener::HandOverListener(int listeningSocket, QWidget* window)
    : window_(window), server_(new QLocalServer(this)) {
    if (!server_->listen(listeningSocket))
        close(listeningSocket);
    connect(server_, &QLocalServer::newConnection, this, &HandOverListener::accept);
}

HandOverListener::~HandOverListener() = default;

bool HandOverListener::Listening() const {
    return server_->isListening();
}

void HandOverListener::accept() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        if (!SameUser(peer)) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        connect(peer, &QLocalSocket::readyRead, this, [peer] {
            if (peer->bytesAvailable() > static_cast<qint64>(kMaxHandOverMessage))
                peer->abort();
        });
        connect(peer, &QLocalSocket::disconnected, this, [this, peer] { finish(peer); });
        QTimer::singleShot(kPeerTimeoutMs, peer, [peer] { peer->abort(); });
        // It may have written and gone before we got to it.
        if (peer->state() != QLocalSocket::ConnectedState)
            finish(peer);
    }
}

void HandOverListener::finish(QLocalSocket* peer) {
    if (peer->property("finished").toBool())
        return;
    peer->setProperty("finished", true);
    const QByteArray bytes = peer->readAll();
    peer->deleteLater();
    // A message that cannot be read still says that a copy was started: the window comes
    // forward, without a token.
    const std::optional<HandOverMessage> message =
        DecodeHandOver(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    const HandOverMessage passed = message.value_or(HandOverMessage{});
    bringForward(passed);
    emit handedOver(passed);
}

void HandOverListener::bringForward(const HandOverMessage& message) {
    // A window that has closed stays closed: the copy is on its way out (settings saved), and
    // showing the window again would keep it running.
    if (!window_->isVisible())
        return;
    // Qt's Wayland shell hands this token to the compositor with the next activation request,
    // which is what lets a window that does not have the focus take it.
    if (!message.activationToken.empty() && QGuiApplication::platformName() == "wayland")
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(message.activationToken));
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!message.startupId.empty() && QGuiApplication::platformName() == "xcb") {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            ActivateForLaunch(x11->connection(), static_cast<xcb_window_t>(window_->winId()),
                              message.startupId);
    }
}

} // namespace quelmo
