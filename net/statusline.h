#pragma once
// Real servers send "HTTP/1.1 200" with no reason phrase, with or without the blank after the
// code; curl and browsers read such a line by its code. Beast insists on the blank, so the one
// form it refuses is mended here, before the bytes reach it.

#include <QByteArray>

namespace quelmo::net {

enum class StatusLineMend {
    NeedMore, // the status line is not complete yet
    Done,     // the line is one the parser reads (mended or as it came)
};

// Looks at the status line at the start of `buffer`; when it is "HTTP/d.d ddd" directly followed
// by its line end, inserts the blank after the code. `inserted` tells whether a byte was added.
// Every other line is left exactly as it came: the parser judges it.
StatusLineMend MendStatusLine(QByteArray& buffer, bool& inserted);

} // namespace quelmo::net
