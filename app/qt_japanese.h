#pragma once

class QCoreApplication;

namespace quelmo {

// The whole window speaks Japanese, so Qt's own dialogs and buttons (the colour dialog, the
// message boxes' OK) do as well, whatever the user's locale: Qt's Japanese catalogue
// (qtbase_ja.qm from Debian's qt6-translations-l10n) is installed into `app`. Without the
// catalogue they stay in English; returns whether it was found.
bool InstallQtJapanese(QCoreApplication& app);

} // namespace quelmo
