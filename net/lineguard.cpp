/*
 * Walks the raw bytes of an answer as a small state machine and gives up with -1 on a line over
 * kLimit. Scan() finds the line ends, ReadHex() gathers the chunk size, and EndLine() picks the
 * next mode from the line just ended. The line's length, its last CR and the size so far live in
 * members, so a line or chunk may be split over calls; Reset() clears them for each new line or
 * mode. After HeaderEnd the caller must set a mode, as Scan() no longer moves there.
 */
#include "net/lineguard.h"

#include "core/base/asciitext.h"

#include <algorithm>
#include <cstring>

namespace quelmo::net {

qsizetype LineGuard::Scan(const char* data, qsizetype from, qsizetype size) {
    qsizetype i = from;
    while (i < size) {
        switch (mode_) {
        case Mode::HeaderEnd:
            return i;
        case Mode::Free:
            return size;
        case Mode::ChunkData: {
            const qsizetype take = static_cast<qsizetype>(
                std::min<std::uint64_t>(chunkSize_, std::uint64_t(size - i)));
            i += take;
            chunkSize_ -= static_cast<std::uint64_t>(take);
            if (chunkSize_ == 0)
                Reset(Mode::ChunkDataEnd);
            break;
        }
        default: {
            const char* nl =
                static_cast<const char*>(std::memchr(data + i, '\n', std::size_t(size - i)));
            const qsizetype stop = nl ? nl - data : size;
            if (mode_ == Mode::ChunkSize)
                ReadHex(data + i, data + stop);
            // An LF that opens the buffer leaves lastCr_ as the call before set it, so a CR LF
            // split over two calls still counts as one line end.
            if (stop > i)
                lastCr_ = data[stop - 1] == '\r';
            lineLen_ += stop - i;
            if (nl == nullptr) {
                // Even a CR at the very end cannot bring such a line back under the limit.
                if (lineLen_ - (lastCr_ ? 1 : 0) > kLimit)
                    return -1;
                return size;
            }
            const qsizetype content = lineLen_ - (lastCr_ ? 1 : 0);
            if (content > kLimit)
                return -1;
            i = stop + 1;
            EndLine(content == 0);
            break;
        }
        }
    }
    return i;
}

void LineGuard::ReadHex(const char* p, const char* end) {
    for (; p < end && digitsOk_; ++p) {
        const char c = *p;
        const int v = HexDigitValue(c);
        if (v < 0) {
            digitsOk_ = false; // the rest of the line is not the size
            break;
        }
        // One more digit would shift out the top four bits: sixteen digits fit, a seventeenth
        // after a nonzero first one does not.
        if (chunkSize_ >> 60) {
            sawDigit_ = false; // too big: the parser refuses it
            digitsOk_ = false;
            chunkOverflow_ = true;
            break;
        }
        chunkSize_ = chunkSize_ * 16 + static_cast<std::uint64_t>(v);
        sawDigit_ = true;
    }
}

void LineGuard::EndLine(bool empty) {
    switch (mode_) {
    case Mode::Header:
        if (empty)
            Reset(Mode::HeaderEnd);
        else
            Reset(Mode::Header);
        break;
    case Mode::Trailer:
        Reset(empty ? Mode::Free : Mode::Trailer);
        break;
    case Mode::ChunkDataEnd:
        Reset(Mode::ChunkSize);
        break;
    case Mode::ChunkSize: {
        const bool known = sawDigit_ && !chunkOverflow_;
        const std::uint64_t size = chunkSize_;
        if (!known) {
            Reset(Mode::Free); // the parser fails the answer on this line
        } else if (size == 0) {
            Reset(Mode::Trailer);
        } else {
            // Reset() zeroes chunkSize_, hence the saved copy put back below: a line "1a" gives 1
            // * 16 + 10 = 26 bytes to skip.
            Reset(Mode::ChunkData);
            chunkSize_ = size;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace quelmo::net
