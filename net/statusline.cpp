/*
 * Finds the first line break, measures the line before it and adds a blank only when both length
 * and shape match.
 */
#include "net/statusline.h"

namespace quelmo::net {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

StatusLineMend MendStatusLine(QByteArray& buffer, bool& inserted) {
    inserted = false;
    const qsizetype nl = buffer.indexOf('\n');
    if (nl < 0)
        return StatusLineMend::NeedMore;
    // "HTTP/1.1 200\r\n" has nl 13 and end 12; with a lone "\n" both are 12.
    const qsizetype end = nl > 0 && buffer[nl - 1] == '\r' ? nl - 1 : nl;
    // "HTTP/1.1 200": 12 bytes exactly.
    constexpr qsizetype kBare = 12;
    // A mended line is 13 bytes long, so a second call leaves it alone.
    if (end != kBare)
        return StatusLineMend::Done;
    const char* p = buffer.constData();
    const bool bare = p[0] == 'H' && p[1] == 'T' && p[2] == 'T' && p[3] == 'P' && p[4] == '/' &&
                      IsDigit(p[5]) && p[6] == '.' && IsDigit(p[7]) && p[8] == ' ' &&
                      IsDigit(p[9]) && IsDigit(p[10]) && IsDigit(p[11]);
    if (bare) {
        buffer.insert(kBare, ' ');
        inserted = true;
    }
    return StatusLineMend::Done;
}

} // namespace quelmo::net
