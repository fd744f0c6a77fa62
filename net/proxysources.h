#pragma once
// Where the client learns the user's proxy setting: the process's environment and the desktop's
// setting (Qt's system proxy lookup). Tests hand in their own.

#include "net/proxychoice.h"

#include <QList>
#include <QNetworkProxy>
#include <QUrl>

#include <functional>

namespace quelmo::net {

struct ProxySources {
    // A variable's value, empty when unset.
    EnvironmentLookup environment;
    // The desktop's proxies for an address, in the order to try. May block for as long as the
    // desktop's setting takes to read (a proxy auto-configuration script may be downloaded), so
    // the client calls it on a worker thread: it must touch nothing but its argument. Empty: the
    // desktop has no setting.
    std::function<QList<QNetworkProxy>(const QUrl&)> desktop;

    // The process's environment and Qt's system proxy lookup.
    static ProxySources System();
    // No proxy whatever: always the direct connection.
    static ProxySources None();
};

} // namespace quelmo::net
