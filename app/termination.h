#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace quelmo {

// A desktop session that ends without a session manager, or a service manager stopping the
// session, asks programs to go with SIGTERM (or SIGHUP when the terminal goes). Those requests
// are turned into an ordinary close of the window, so the settings are saved exactly as when the
// user closes it; a signal handler itself only writes a byte to a pipe.
class TerminationRequests : public QObject {
    Q_OBJECT
public:
    explicit TerminationRequests(QWidget* window);
    ~TerminationRequests() override;

private:
    void onRequest();

    QWidget* window_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quelmo
