#pragma once

#include "ui/mainwindow.h"

#include <QObject>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quelmo::testing {

// The window keeps its widgets to itself. A test finds them as a user's tools do (the
// accessibility bus, a UI inspector): by their object names, the component names, and then
// drives them with real events.

inline QObject* AsObject(QObject* window) {
    return window;
}
template <class P> QObject* AsObject(const std::unique_ptr<P>& window) {
    return window.get();
}
inline QObject* AsObject(QObject& window) {
    return &window;
}

// The part named `name`; a window without it is a broken build, so the run stops there.
template <class T, class W> T* Part(W&& window, const char* name) {
    T* found = AsObject(window)->template findChild<T*>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "the window has no %s of the expected type\n", name);
        std::abort();
    }
    return found;
}

} // namespace quelmo::testing
