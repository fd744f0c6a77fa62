/*
 * Decides where a run loads and saves its settings by probing the file system with access(). The
 * answer is returned as a load path, a save path and a folder flag; no file is opened or created
 * here.
 */
#include "core/settings/settingslocation.h"

#include <unistd.h>

namespace quelmo {

namespace {

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

bool Writable(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

// A bare name yields ".", "/s" yields "/" and "/opt/q/s" yields "/opt/q".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

SettingsLocation FixedSettingsLocation(const std::string& path) {
    return {path, path, false};
}

SettingsLocation ChooseSettingsLocation(const std::string& besideExecutable,
                                        const std::string& perUser) {
    const bool besideExists = Exists(besideExecutable);
    const std::string folder = FolderOf(besideExecutable);
    // Creating a file in a folder takes write and search permission on it.
    const bool folderWritable = ::access(folder.c_str(), W_OK | X_OK) == 0;
    // The folder's permission counts only while there is no file yet: an existing read-only file
    // in a writable folder still sends the saves to the per-user path.
    if (besideExists ? Writable(besideExecutable) : folderWritable)
        return FixedSettingsLocation(besideExecutable);
    SettingsLocation location{perUser, perUser, true};
    if (besideExists && !Exists(perUser))
        location.load = besideExecutable;
    return location;
}

} // namespace quelmo
