#pragma once

#include "core/base/result.h"

#include <string>

namespace quelmo {

// What lies at a path, with symbolic links followed to their end. A dangling link counts as
// missing: nothing is there to read, and writing creates the file the link names.
enum class PathKind { Missing, Regular, Other };
PathKind KindOfPath(const std::string& path);

// The settings file is read only when it is a regular file. A FIFO, a device, a socket or a
// directory under that name is never read from: such a file could block forever or never end.
// Reading never waits (the file is opened without blocking and checked after the open, so a
// file swapped in between is caught too) and takes at most the size the file had when opened.
// The value is the file's bytes.
enum class FileReadError { Missing, NotRegular, Failed };
Result<std::string, FileReadError> ReadRegularFile(const std::string& path);

} // namespace quelmo
