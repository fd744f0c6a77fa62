/*
 * Derives the path of the settings file from the executable's path.
 */
#include "core/settings/settingskeys.h"

namespace quelmo {

std::string SettingsPathFor(std::string_view executablePath) {
    const std::size_t slash = executablePath.rfind('/');
    const std::size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = executablePath.rfind('.');
    std::string path(executablePath);
    // In /opt/v1.2/app the last dot is at 7, before the name at 10, so nothing is cut.
    if (dot != std::string_view::npos && dot >= nameAt)
        path.resize(dot);
    path += ".ini";
    return path;
}

} // namespace quelmo
