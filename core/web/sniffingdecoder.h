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

    Kind kind_;
    TextEncoding environment_;
    std::optional<TextEncoding> http_;
    std::optional<TextEncoding> link_;
    std::string held_;
    std::size_t triedAt_ = 0; // held_'s size at the last look that needed more
    std::optional<TextDecoder> decoder_;
};

} // namespace quelmo
