#include "core/web/sniffingdecoder.h"

#include <algorithm>

namespace quelmo {

std::optional<TextEncoding> SniffingDecoder::Encoding() const {
    if (decoder_)
        return decoder_->Encoding();
    return std::nullopt;
}

// Settles the encoding from held_ if it can; the held bytes then go to the decoder.
bool SniffingDecoder::Settle(bool complete) {
    const std::optional<SniffedEncoding> found =
        kind_ == Kind::Page ? SniffPageEncoding(held_, complete, http_)
                            : SniffSheetEncoding(held_, complete, http_, link_, environment_);
    if (!found)
        return false;
    decoder_.emplace(found->encoding);
    held_.erase(0, std::min(std::max(found->skip, passedOn_), held_.size()));
    return true;
}

// Each held byte is looked at once: passedOn_ only grows, and the look ends for good at the
// first byte that an encoding may read otherwise than as ASCII.
void SniffingDecoder::PassOnAscii(const TextDecoder::Out& out) {
    if (kind_ != Kind::Page || pastAscii_)
        return;
    std::size_t end = passedOn_;
    while (end < held_.size() && static_cast<unsigned char>(held_[end]) < 0x80 &&
           held_[end] != '\x1B')
        ++end;
    pastAscii_ = end < held_.size();
    if (end > passedOn_) {
        out(std::string_view(held_).substr(passedOn_, end - passedOn_));
        passedOn_ = end;
    }
}

void SniffingDecoder::Feed(std::string_view bytes, const TextDecoder::Out& out) {
    if (!decoder_) {
        // Most texts settle on their first piece: it is looked at in place.
        if (held_.empty()) {
            const std::optional<SniffedEncoding> found =
                kind_ == Kind::Page ? SniffPageEncoding(bytes, false, http_)
                                    : SniffSheetEncoding(bytes, false, http_, link_, environment_);
            if (found) {
                decoder_.emplace(found->encoding);
                return decoder_->Feed(bytes.substr(std::min(found->skip, bytes.size())), out);
            }
            triedAt_ = bytes.size();
        }
        const std::size_t take = std::min(bytes.size(), kMaxHeld - held_.size());
        held_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        PassOnAscii(out);
        const bool full = held_.size() >= kMaxHeld;
        // The look runs again once the held bytes have doubled, so that all looks together
        // stay linear in what is held.
        if (!full && held_.size() < 2 * triedAt_)
            return;
        if (!Settle(full)) {
            triedAt_ = held_.size();
            return;
        }
        decoder_->Feed(held_, out);
        std::string().swap(held_);
    }
    decoder_->Feed(bytes, out);
}

void SniffingDecoder::End(const TextDecoder::Out& out) {
    if (!decoder_) {
        Settle(true);
        decoder_->Feed(held_, out);
        std::string().swap(held_);
    }
    decoder_->End(out);
}

} // namespace quelmo
