// Feeds the input to the client's answer reader (line guard, status-line mending, Beast's
// parser with the client's limits) the way the fetch machine does, once whole and again in
// pieces whose lengths the input chooses, then once more a byte at a time when it is short,
// and holds that the outcome never depends on where the bytes were split: the same end, the
// same status code, the same body bytes handed to the sink, the same bytes left over. A broken
// answer must fail whatever the pieces, but how may differ: the guard looks at everything
// received ahead of the parser, so a long line may be seen before or after a line the parser
// refuses; and once Beast has asked for more of a header it reads the header again only when
// its blank line has come, so a bad line in a header that never ends is refused when it came
// in one piece and found incomplete at the close otherwise.
//
// Input: a first byte k, then (k % 4) + 1 piece lengths (each byte + 1, used in turn), then
// the bytes that arrive on the connection. At the end of the input the server closes it.
#include "net/answerreader.h"

#include <boost/beast/http/error.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using quelmo::net::AnswerReader;
using quelmo::net::BodySink;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

enum class End {
    Refused, // a line over the limit, or bytes the parser refuses
    UnexpectedInterim,
    Answer,          // whole while the connection was open
    AnswerAtClose,   // whole when the server closed (a body read to the close)
    CutAtClose,      // a body with a length, cut short by the close: used as far as it came
    ClosedBefore,    // nothing at all arrived
    ClosedIncomplete // the close came in the middle of the answer
};

struct Outcome {
    End end = End::ClosedBefore;
    unsigned code = 0;
    int headers = 0; // headers read, interim ones included
    std::string body;
    std::size_t leftover = 0; // bytes after the answer, received or still to come

    bool operator==(const Outcome&) const = default;
    bool Failed() const { return end == End::Refused || end == End::ClosedIncomplete; }
};

void CheckSame(const Outcome& a, const Outcome& b) {
    if (a.Failed() || b.Failed())
        Check(a.Failed() && b.Failed());
    else
        Check(a == b);
}

Outcome Run(std::string_view data, const std::vector<std::size_t>& lengths) {
    Outcome out;
    AnswerReader reader;
    reader.Begin();
    const BodySink sink = [&out](std::string_view bytes) {
        out.body.append(bytes);
        return quelmo::net::BodyReading::Continue;
    };
    std::size_t fed = 0;
    std::size_t turn = 0;
    while (fed < data.size()) {
        const std::size_t n = std::min(lengths[turn++ % lengths.size()], data.size() - fed);
        reader.pending().append(data.data() + fed, qsizetype(n));
        fed += n;
        for (bool more = true; more;) {
            switch (reader.Next()) {
            case AnswerReader::Step::NeedMore:
                more = false;
                break;
            case AnswerReader::Step::LineTooLong:
            case AnswerReader::Step::BadAnswer:
                out.end = End::Refused;
                return out;
            case AnswerReader::Step::Header: {
                ++out.headers;
                auto& msg = reader.parser().get();
                out.code = msg.result_int();
                if (out.code < 200 && out.code != 100) {
                    out.end = End::UnexpectedInterim;
                    return out;
                }
                // Every body goes to the sink here, the failing ones too: all must arrive
                // intact whatever the pieces.
                msg.body().sink = &sink;
                break;
            }
            case AnswerReader::Step::Message:
                if (reader.parser().get().result_int() == 100) {
                    reader.Begin();
                    break;
                }
                out.end = End::Answer;
                out.leftover = std::size_t(reader.pending().size()) + (data.size() - fed);
                return out;
            }
        }
    }
    // The server closes the connection, as the machine takes it.
    if (!reader.parser().got_some() && reader.pending().isEmpty()) {
        out.end = End::ClosedBefore;
        return out;
    }
    if (!reader.statusLineRead() || !reader.parser().got_some() ||
        !reader.parser().is_header_done()) {
        out.end = End::ClosedIncomplete;
        return out;
    }
    boost::system::error_code ec;
    reader.parser().put_eof(ec);
    if (!ec)
        out.end = End::AnswerAtClose;
    else if (ec == boost::beast::http::error::partial_message && !reader.parser().chunked() &&
             reader.parser().content_length().has_value())
        out.end = End::CutAtClose;
    else
        out.end = End::ClosedIncomplete;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t count = std::size_t(data[0] % 4) + 1;
    if (size < 1 + count)
        return 0;
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < count; ++i)
        lengths.push_back(std::size_t(data[1 + i]) + 1);
    const std::string_view answer(reinterpret_cast<const char*>(data) + 1 + count,
                                  size - 1 - count);

    const Outcome whole = Run(answer, {answer.size() + 1});
    CheckSame(whole, Run(answer, lengths));
    if (answer.size() <= 512)
        CheckSame(whole, Run(answer, {1}));

    return 0;
}
