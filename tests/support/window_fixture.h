#pragma once

#include "tests/support/fakes.h"
#include "ui/mainwindow.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace quelmo::testing {

// A settings file in a folder of its own and doubles for the desktop, for tests that open the
// main window. Windows a derived fixture holds are destroyed before both.
class WindowTest : public ::testing::Test {
protected:
    QString SettingsPath() const { return dir.filePath(QStringLiteral("quelmo.ini")); }

    // Every service on its double; the settings file in `dir` unless another is named.
    MainWindowOptions Options(const QString& settingsPath = {}) {
        MainWindowOptions options;
        options.services = fakes.Make();
        options.settingsPath =
            (settingsPath.isEmpty() ? SettingsPath() : settingsPath).toStdString();
        return options;
    }
    std::unique_ptr<MainWindow> MakeWindow(const QString& settingsPath = {}) {
        return std::make_unique<MainWindow>(Options(settingsPath));
    }

    QTemporaryDir dir;
    FakeDesktop fakes;
};

} // namespace quelmo::testing
