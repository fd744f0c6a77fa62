#pragma once

#include "core/web/encodingsniff.h"
#include "core/web/textdecoder.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quelmo {

// A page's or a stylesheet's bytes as UTF-8: holds the start of the text until its encoding is
// settled (SniffPageEncoding, SniffSheetEncoding), then decodes it all with a TextDecoder.
//
//     SniffingDecoder page(SniffingDecoder::Kind::Page);
//     page.SetHttpEncoding(EncodingOfContentType(contentType));   // before the first byte
//     for each piece:  page.Feed(piece, out);     // out(std::string_view utf8)
//     at the end:      page.End(out);
//
// While a page's encoding is open, the ASCII bytes at its start (up to the first byte above
// 0x7F or ESC) are passed on at once: every ASCII-compatible encoding reads them alike, so
// markup that is all ASCII (a body tag's colour attributes) is seen without waiting for the
// bytes that settle the encoding. Only the bytes from the first other byte on wait.
//
// Bounds: at most kMaxHeld bytes are held while the encoding is open (a text that has not
// settled it by then is decided on those bytes), then the TextDecoder's own bounds.
class SniffingDecoder {
public:
    enum class Kind { Page, Sheet };
    static constexpr std::size_t kMaxHeld = 64 * 1024;

    explicit SniffingDecoder(Kind kind, TextEncoding environment = TextEncoding::Utf8)
        : kind_(kind), environment_(environment) {}

    // The Content-Type charset of the HTTP answer, and for a sheet its link's charset
    // attribute; taken only before the first byte.
    void SetHttpEncoding(std::optional<TextEncoding> encoding) { http_ = encoding; }
    void SetLinkEncoding(std::optional<TextEncoding> encoding) { link_ = encoding; }

    void Feed(std::string_view bytes, const TextDecoder::Out& out);
    void End(const TextDecoder::Out& out);

    // The encoding, once settled.
    std::optional<TextEncoding> Encoding() const;

private:
    bool Settle(bool complete);
    void PassOnAscii(const TextDecoder::Out& out);

    Kind kind_;
    TextEncoding environment_;
    std::optional<TextEncoding> http_;
    std::optional<TextEncoding> link_;
    std::string held_;
    std::size_t triedAt_ = 0;  // held_'s size at the last look that needed more
    std::size_t passedOn_ = 0; // bytes at held_'s start already passed on as ASCII
    bool pastAscii_ = false;   // held_ has a byte that is not passed on before settling
    std::optional<TextDecoder> decoder_;
};

} // namespace quelmo
