/*
 * Loads Qt's Japanese catalogue and installs it in the application.
 */
#include "app/qt_japanese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quelmo {

bool InstallQtJapanese(QCoreApplication& app) {
    // The parent deletes it with the application; installTranslator does not take ownership.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace quelmo
