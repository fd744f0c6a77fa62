#pragma once
// The received bytes of one connection on their way into an answer: the line guard checks them
// ahead of the parser, the status line is mended where the parser would refuse a form real
// servers send, and Beast's parser reads them with the client's limits. No socket and no
// timer: the fetch machine appends what arrives and acts on each step; a test or a fuzzer can
// drive the very same path with bytes of its own.
//
//   AnswerReader r;
//   r.Begin();                          // before each answer (and after an interim 100)
//   r.pending().append(bytes);          // whatever arrived, in any pieces
//   for (;;) switch (r.Next()) {
//     case NeedMore: wait for bytes;    // or the close: parser().put_eof()
//     case Header: look at parser().get(), choose the body's sink; call Next() again
//     case Message: the answer is whole (pending() holds what came after it)
//     case LineTooLong, BadAnswer: the answer is broken; error() says how
//   }
//
// Memory: pending() holds only bytes the parser has not taken yet; the header block is bounded
// by kHeaderBlockLimit, every line by LineGuard::kLimit, the body goes to its sink.

#include "net/lineguard.h"
#include "net/sinkbody.h"

#include <boost/beast/http/parser.hpp>
#include <boost/system/error_code.hpp>

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace quelmo::net {

class AnswerReader {
public:
    using Parser = boost::beast::http::response_parser<SinkBody>;

    // Beast needs a bound on the whole header block; its own default (8 KiB) would refuse a
    // single line of the length we allow.
    static constexpr std::uint32_t kHeaderBlockLimit = 1024 * 1024;

    enum class Step { NeedMore, Header, Message, LineTooLong, BadAnswer };

    // A fresh parser for the next answer; bytes already received stay.
    void Begin();
    // No answer under way; everything received is dropped.
    void Clear();

    // Runs the pending bytes through the guard and the parser up to the next step.
    Step Next();

    bool active() const { return parser_.has_value(); }
    Parser& parser() { return *parser_; }
    const Parser& parser() const { return *parser_; }
    QByteArray& pending() { return buffer_; }
    const QByteArray& pending() const { return buffer_; }
    bool statusLineRead() const { return statusLineRead_; }
    // What the parser refused, after Step::BadAnswer.
    const boost::system::error_code& error() const { return error_; }

private:
    qsizetype ParserReach() const;

    std::optional<Parser> parser_;
    QByteArray buffer_;     // received and not yet consumed by the parser
    qsizetype checked_ = 0; // the part of `buffer_` the line guard has passed
    LineGuard guard_;
    bool statusLineRead_ = false;
    bool headerHandled_ = false;
    // Step::Header was returned from within the parser's loop: the next call goes on there.
    bool resumeAfterHeader_ = false;
    std::size_t lastUsed_ = 0;
    // How much was offered when the parser last asked for more: it gets nothing until there is
    // more than that.
    qsizetype askedMoreAt_ = 0;
    boost::system::error_code error_;
};

} // namespace quelmo::net
