#pragma once

#include "core/web/textencoding.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace quelmo {

// How the encoding of a page or a stylesheet is settled from the start of its bytes, as
// Chromium with a Japanese locale settles it. Each function looks at the bytes held so far
// (`start`) and answers none while it needs more; `complete` says no more will come for the
// decision (the text has ended, or the caller holds no more). Linear in `start`.
struct SniffedEncoding {
    TextEncoding encoding;
    std::size_t skip = 0; // bytes of a byte-order mark, not part of the text
    bool operator==(const SniffedEncoding&) const = default;
};

// A page: its byte-order mark; else the HTTP charset; else a <meta charset> or
// <meta http-equiv="Content-Type" content="...; charset=..."> (or an XML declaration's
// encoding) found by the HTML prescan, which reads the first 1024 bytes whatever they hold and
// past them only while every tag so far may stand in a head (<html>, <head>, <script>,
// <noscript>, <style>, <link>, <meta>, <object>, <title>, <base>; comments and text between
// them), as Chromium's does (a meta naming UTF-16 means UTF-8); else what the bytes show: EUC-JP
// when they are EUC-JP and do not read as Shift_JIS text, else Shift_JIS (UTF-8 and ISO-2022-JP are
// not guessed).
std::optional<SniffedEncoding> SniffPageEncoding(std::string_view start, bool complete,
                                                 std::optional<TextEncoding> http);

// A stylesheet: its byte-order mark; else the HTTP charset; else a leading
// `@charset "label";` (UTF-16 names mean UTF-8); else the link's charset attribute; else the
// encoding of the page, or of the sheet that imports it (`environment`).
std::optional<SniffedEncoding> SniffSheetEncoding(std::string_view start, bool complete,
                                                  std::optional<TextEncoding> http,
                                                  std::optional<TextEncoding> link,
                                                  TextEncoding environment);

// The prescan's part alone: the page's <meta> or XML declaration charset. Found, not found (it
// stopped, or `complete` and none), or none while it needs more bytes.
enum class PrescanOutcome { Found, NotFound, NeedMore };
PrescanOutcome PrescanMetaCharset(std::string_view start, bool complete, TextEncoding& found);

} // namespace quelmo
