#pragma once
// The one place where errors become the Japanese the user reads: in the error box, in the
// status line's tooltip. Areas pass error values; only the window's edge turns them into text.

#include "net/fetcherror.h"
#include "ui/errors.h"

#include <QString>

namespace quelmo {

QString ErrorText(ClipboardError error);
QString ErrorText(const SettingsError& error);
QString ErrorText(const PortalError& error);
QString ErrorText(const net::FetchError& error);

// The error box closes a text with a full stop unless its last character already sorts at or
// below '.' (a full stop, a comma, an exclamation mark, a blank...).
QString WithFullStop(QString text);

} // namespace quelmo
