#pragma once

#include "core/web/pagemarkupsink.h"
#include "core/web/scankernel.h"

#include <string>
#include <string_view>

namespace quelmo {

// The value of the page's first text= (PageColourKey::Text) or bgcolor= attribute, as the
// markup scan reads it (PageMarkupSink::OnColourAttribute): a whole attribute name inside a
// <body> start tag, directly followed by '='; the 9 bytes after it (or as many as remain), double
// quotes removed, at most 7 kept, A-Z lower-cased. Every other byte, UTF-8 sequences included,
// is returned as it is. "" when the page has no such attribute. A page that arrives in pieces
// is read by PageMarkupScanner itself, to the same values.
std::string ExtractPageColour(std::string_view page, PageColourKey key,
                              ScanKernel kernel = ScanKernel::Best);

} // namespace quelmo
