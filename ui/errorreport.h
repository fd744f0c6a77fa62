#pragma once

#include "core/base/result.h"
#include "ui/errortexts.h"

#include <QAction>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace quelmo {

// What an area of the window may ask when something goes wrong: every error the user is told of
// in a box goes through the window's one error box.
class ErrorReport {
public:
    virtual ~ErrorReport() = default;
    virtual void ShowError(const QString& text) = 0;

    template <class E> void ShowIfFailed(const Result<void, E>& result) {
        if (!result)
            ShowError(ErrorText(result.error()));
    }

    // Runs a handler. Expected failures come back as values; an exception that still escapes
    // (out of memory, say) is shown in the error box and the window goes on in the state the
    // handler reached. Anything that is not a std::exception is a bug and is not caught.
    template <class F> bool Guarded(F&& handler) {
        try {
            handler();
            return true;
        } catch (const std::exception& e) {
            ShowError(QString::fromLocal8Bit(e.what()));
        }
        return false;
    }
};

// Runs `handler` through errors.Guarded whenever `action` is triggered, and makes the action
// available. `errors` must outlive the action.
inline void WireCommand(QAction* action, ErrorReport& errors, std::function<void()> handler) {
    QObject::connect(action, &QAction::triggered, action,
                     [&errors, handler = std::move(handler)] { errors.Guarded(handler); });
    action->setEnabled(true);
}

} // namespace quelmo
