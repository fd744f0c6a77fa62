#pragma once
// The decoding of the scans' input, for the fuzz targets: any bytes in any encoding, or a page
// or sheet whose encoding is sniffed, read whole and in pieces cut where the input's own bytes
// say. Traps unless both readings are equal and valid UTF-8; returns the reading, which the
// target then scans as it scans raw bytes.
#include "core/web/sniffingdecoder.h"
#include "core/web/textdecoder.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quelmo::fuzzing {

inline bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80                 ? 1
                        : b >= 0xC2 && b <= 0xDF ? 2
                        : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xF0 && b <= 0xF4 ? 4
                                                 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        const auto c = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
        if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F) || (b == 0xF0 && c < 0x90) ||
            (b == 0xF4 && c > 0x8F))
            return false;
        i += n;
    }
    return true;
}

// `input[0]` picks the reading: even, a sniffed page (odd multiples of 4: a sheet); odd, one
// of the encodings directly.
inline std::string Decoded(std::string_view input, bool sheet) {
    if (input.empty())
        return {};
    const auto pick = static_cast<unsigned char>(input[0]);
    const std::string_view bytes = input.substr(1);
    constexpr int kEncodings = static_cast<int>(TextEncoding::XUserDefined) + 1;
    const auto read = [&](auto&& feed) {
        std::string out;
        const TextDecoder::Out sink = [&](std::string_view s) { out += s; };
        feed(sink);
        return out;
    };
    const auto run = [&](bool cut) {
        return read([&](const TextDecoder::Out& sink) {
            const auto pieces = [&](auto&& decoder) {
                std::size_t at = 0;
                for (std::size_t k = 0; cut && at < bytes.size(); ++k) {
                    const std::size_t len =
                        static_cast<unsigned char>(bytes[k % bytes.size()]) % 5 + 1;
                    decoder.Feed(bytes.substr(at, len), sink);
                    at += std::min(len, bytes.size() - at);
                }
                if (!cut)
                    decoder.Feed(bytes, sink);
                decoder.End(sink);
            };
            if (pick % 2 == 0) {
                SniffingDecoder decoder(sheet ? SniffingDecoder::Kind::Sheet
                                              : SniffingDecoder::Kind::Page,
                                        TextEncoding::ShiftJis);
                pieces(decoder);
            } else {
                TextDecoder decoder(static_cast<TextEncoding>((pick / 2) % kEncodings));
                pieces(decoder);
            }
        });
    };
    const std::string whole = run(false);
    if (!ValidUtf8(whole) || run(true) != whole)
        __builtin_trap();
    return whole;
}

} // namespace quelmo::fuzzing
