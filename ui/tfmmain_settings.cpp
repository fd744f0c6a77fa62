// Settings file: loaded when the window is created, saved at every close.
#include "ui/tfmmain.h"

#include <QCoreApplication>

namespace quelmo {

std::string DefaultSettingsPath() {
    return QCoreApplication::applicationFilePath().toStdString() + ".ini";
}

std::string TfmMain::ConvertMarker(const std::string& text, char) const {
    return text;
}
void TfmMain::LoadSettings() {}
void TfmMain::SaveSettings() {}

} // namespace quelmo
