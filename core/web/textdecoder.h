#pragma once

#include "core/web/textencoding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quelmo {

// Turns a page's or a stylesheet's bytes in one encoding into UTF-8, piece by piece, as a
// browser decodes them: a character cut between two pieces is joined; a byte sequence that is
// not a character gives one U+FFFD as the web's encoding rules say, never a stop. A byte-order
// mark is not looked at here (the caller's sniffing removes it).
//
//     TextDecoder decoder(TextEncoding::ShiftJis);
//     for each piece:  decoder.Feed(piece, out);   // out(std::string_view utf8), 0 or more times
//     at the end:      decoder.End(out);
//
// The character tables are glibc's iconv converters (WINDOWS-31J for JIS X 0208 in all three
// Japanese encodings, EUC-JP for JIS X 0212, the code pages for the rest); the byte framing,
// the escape states of ISO-2022-JP, UTF-8, UTF-16, x-user-defined and replacement are read here
// as the web's rules say. Runs of ASCII bytes, and valid UTF-8 in a UTF-8 text, are handed on as
// views of the piece, without copying.
//
// Bounds: linear in the input. At most kSlice bytes are converted at a time, into an output
// buffer of at most kMaxOutput bytes, plus the bytes of one cut character (at most 4) and one
// iconv converter per decoder; `out` receives text no longer than kMaxOutput per call when the
// text is converted, the piece's own runs when it is passed through.
class TextDecoder {
public:
    using Out = std::function<void(std::string_view)>;
    static constexpr std::size_t kSlice = 4096;
    static constexpr std::size_t kMaxOutput = 3 * kSlice + 64;

    explicit TextDecoder(TextEncoding encoding);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    TextEncoding Encoding() const { return encoding_; }

    void Feed(std::string_view bytes, const Out& out);
    // The end of the text: a character left incomplete gives U+FFFD.
    void End(const Out& out);

private:
    enum class Iso2022 : std::uint8_t {
        Ascii,
        Roman,
        Katakana,
        LeadByte,
        TrailByte,
        EscapeStart,
        Escape
    };

    void FeedUtf8(std::string_view bytes, const Out& out);
    void FeedUtf16(std::string_view bytes);
    void FeedAsciiCompatible(std::string_view bytes, const Out& out);
    std::size_t FailedLength(const unsigned char* at, std::size_t left) const;
    void MultiByteChars(std::string_view bytes, std::size_t& i, std::size_t end);
    void ShiftJisByte(unsigned char b);
    void EucJpByte(unsigned char b);
    void Iso2022JpByte(unsigned char b);
    void Iso2022JpEnd();
    void Jis0208(unsigned pointer);
    void FlushCode();
    void Put(std::uint32_t codePoint);
    void Error() { Put(0xFFFD); }
    void Emit(const Out& out);

    TextEncoding encoding_;
    void* converter_ = nullptr; // iconv_t of the encoding's table
    void* jis0212_ = nullptr;   // iconv_t of EUC-JP, for its three-byte characters
    std::string output_;        // converted text waiting for `out`
    std::string code_;          // characters in the converter's encoding, not yet converted
    std::string cut_;           // the start of a character cut at a piece's end
    // Framing state of the multi-byte encodings.
    unsigned char lead_ = 0;
    bool jis0212Lead_ = false;
    Iso2022 iso_ = Iso2022::Ascii;
    Iso2022 isoOutput_ = Iso2022::Ascii;
    bool isoOutputFlag_ = false;
    std::uint32_t utf16Lead_ = 0; // 0x100 + byte when a byte waits, else 0
    std::uint32_t surrogate_ = 0;
    // UTF-8: the continuation bytes the character in cut_ needs in all, and the bounds of its
    // next byte.
    std::uint8_t utf8Need_ = 0;
    unsigned char utf8Lower_ = 0x80, utf8Upper_ = 0xBF;
    bool replaced_ = false;
    bool composing_ = false; // the converter joins letters and marks unless flushed
};

} // namespace quelmo
