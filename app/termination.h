#pragma once

#include <QObject>

class QSocketNotifier;

namespace quelmo {

class MainWindow;

// A desktop session that ends without a session manager, or a service manager stopping the
// session, asks programs to go with SIGTERM (or SIGHUP when the terminal goes). Those requests
// are turned into a close of the window for the session's end: the settings are saved exactly as
// when the user closes it, and the program ends even when that save fails. A signal handler
// itself only writes a byte to a pipe.
class TerminationRequests : public QObject {
    Q_OBJECT
public:
    explicit TerminationRequests(MainWindow* window);
    ~TerminationRequests() override;

private:
    void onRequest();

    MainWindow* window_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quelmo
