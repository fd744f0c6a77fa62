/*
 * Supplies the two ready-made sets of proxy sources: one asks the live process and desktop again
 * at each call, the other finds no setting.
 */
#include "net/proxysources.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

#include <cstdlib>

namespace quelmo::net {

ProxySources ProxySources::System() {
    ProxySources s;
    s.environment = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::string(value) : std::string();
    };
    s.desktop = [](const QUrl& url) {
        return QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    };
    return s;
}

ProxySources ProxySources::None() {
    // `desktop` stays an empty std::function here; calling it without testing it first would throw
    // std::bad_function_call.
    ProxySources s;
    s.environment = [](const char*) { return std::string(); };
    return s;
}

} // namespace quelmo::net
