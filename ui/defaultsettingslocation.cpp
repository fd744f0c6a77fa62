/*
 * Builds the path beside the executable and the per-user path, and lets ChooseSettingsLocation
 * pick. The QCoreApplication must exist first, since the executable's path comes from it.
 */
#include "ui/defaultsettingslocation.h"

#include "core/settings/settingskeys.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QString>

namespace quelmo {

SettingsLocation DefaultSettingsLocation() {
    const QString perUser =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/quelmo/quelmo.ini");
    return ChooseSettingsLocation(
        SettingsPathFor(QCoreApplication::applicationFilePath().toStdString()),
        perUser.toStdString());
}

} // namespace quelmo
