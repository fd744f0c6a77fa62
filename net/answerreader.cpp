#include "net/answerreader.h"

#include "net/statusline.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <cstring>
#include <utility>

namespace quelmo::net {

namespace http = boost::beast::http;

void AnswerReader::Begin() {
    parser_.emplace();
    parser_->header_limit(kHeaderBlockLimit);
    parser_->body_limit(boost::none);
    guard_.Reset(LineGuard::Mode::Header);
    statusLineRead_ = false;
    headerHandled_ = false;
    resumeAfterHeader_ = false;
    error_ = {};
    askedMoreAt_ = 0;
}

void AnswerReader::Clear() {
    parser_.reset();
    buffer_.clear();
    checked_ = 0;
    resumeAfterHeader_ = false;
    askedMoreAt_ = 0;
}

// After the last chunk, Beast (up to Boost 1.85) expects each new offer to hold at least the
// whole "0" line and a CR LF more, and asserts so: it is offered whole trailer lines only, which
// it needs before it can go on anyway. Everything else goes as far as the guard has passed.
qsizetype AnswerReader::ParserReach() const {
    if (guard_.mode() != LineGuard::Mode::Trailer)
        return checked_;
    const void* lf = memrchr(buffer_.constData(), '\n', std::size_t(checked_));
    return lf ? static_cast<const char*>(lf) - buffer_.constData() + 1 : 0;
}

AnswerReader::Step AnswerReader::Next() {
    for (;;) {
        const bool resuming = std::exchange(resumeAfterHeader_, false);
        if (!resuming) {
            if (!statusLineRead_) {
                bool inserted = false;
                if (MendStatusLine(buffer_, inserted) == StatusLineMend::Done) {
                    statusLineRead_ = true;
                    if (inserted && checked_ > 12)
                        ++checked_;
                }
            }
            const qsizetype reach = guard_.Scan(buffer_.constData(), checked_, buffer_.size());
            if (reach < 0)
                return Step::LineTooLong;
            checked_ = reach;
            if (!statusLineRead_)
                return Step::NeedMore; // the parser waits for the whole status line
        }
        // After a header the parser goes on with what the guard had passed, unless it had
        // stopped taking bytes.
        if (!resuming || lastUsed_ != 0) {
            while (checked_ > 0 && !parser_->is_done()) {
                const qsizetype offer = ParserReach();
                if (offer <= askedMoreAt_)
                    break; // nothing new since the parser asked for more
                boost::system::error_code ec;
                const std::size_t used = parser_->put(
                    boost::asio::const_buffer(buffer_.constData(), std::size_t(offer)), ec);
                if (used > 0) {
                    buffer_.remove(0, qsizetype(used));
                    checked_ -= qsizetype(used);
                }
                if (ec == http::error::need_more) {
                    askedMoreAt_ = offer - qsizetype(used);
                    break;
                }
                askedMoreAt_ = 0;
                if (ec) {
                    error_ = ec;
                    return Step::BadAnswer;
                }
                if (parser_->is_header_done() && !headerHandled_) {
                    headerHandled_ = true;
                    // An interim 100 has no body; after any other header the guard follows the
                    // chunk lines or lets the body through.
                    const bool chunks = parser_->get().result_int() != 100 && parser_->chunked();
                    guard_.SetMode(chunks ? LineGuard::Mode::ChunkSize : LineGuard::Mode::Free);
                    resumeAfterHeader_ = true;
                    lastUsed_ = used;
                    return Step::Header;
                }
                if (used == 0)
                    break;
            }
        }
        if (parser_->is_done())
            return Step::Message;
        if (guard_.mode() == LineGuard::Mode::HeaderEnd && !parser_->is_header_done()) {
            // The parser wants more than the guard took for the end of the header.
            guard_.SetMode(LineGuard::Mode::Header);
        }
        // The guard stopped at the end of a header that is now handled: go on past it.
        if (checked_ < buffer_.size() && guard_.mode() != LineGuard::Mode::HeaderEnd)
            continue;
        return Step::NeedMore;
    }
}

} // namespace quelmo::net
