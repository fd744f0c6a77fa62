#pragma once

#include <QtGlobal>

#include <cstdint>

namespace quelmo::net {

// Follows the raw bytes ahead of the parser to hold every status, header, chunk-size and
// trailer line to the line limit; the parser itself only limits the header block as a whole.
class LineGuard {
public:
    // Longest status, header, chunk-size or trailer line, without its CR LF.
    static constexpr qsizetype kLimit = 16384;

    enum class Mode { Header, HeaderEnd, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Free };

    void Reset(Mode mode) {
        mode_ = mode;
        lineLen_ = 0;
        lastCr_ = false;
        digitsOk_ = true;
        sawDigit_ = false;
        chunkSize_ = 0;
        chunkOverflow_ = false;
    }
    Mode mode() const { return mode_; }
    void SetMode(Mode m) { Reset(m); }

    // Checks data[from, size) and returns how far it got; -1 for a line that is too long. It
    // stops at the empty line that ends a header block, until told what follows.
    qsizetype Scan(const char* data, qsizetype from, qsizetype size);

private:
    void ReadHex(const char* p, const char* end);

    void EndLine(bool empty);

    Mode mode_ = Mode::Header;
    qsizetype lineLen_ = 0;
    bool lastCr_ = false;
    bool digitsOk_ = true;
    bool sawDigit_ = false;
    bool chunkOverflow_ = false;
    std::uint64_t chunkSize_ = 0;
};

} // namespace quelmo::net
