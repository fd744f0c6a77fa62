#pragma once

#include "app/handover.h"

#include <QObject>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace quelmo {

// The running copy's side of the hand-over: accepts the copies that connect to the session
// socket (see SessionInstance), reads what each one passes and brings the window to the front
// with the launcher's activation token. Only processes of this same user are listened to.
class HandOverListener : public QObject {
    Q_OBJECT
public:
    // Takes ownership of `listeningSocket`, a socket already bound and listening.
    HandOverListener(int listeningSocket, QWidget* window);
    ~HandOverListener() override;

    bool Listening() const;

signals:
    // After the window has been asked to come forward; for tests and benchmarks.
    void handedOver(const quelmo::HandOverMessage& message);

private:
    void accept();
    void finish(QLocalSocket* peer);
    void bringForward(const HandOverMessage& message);

    QWidget* window_;
    QLocalServer* server_;
};

} // namespace quelmo
