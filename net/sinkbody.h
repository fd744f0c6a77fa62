#pragma once
// The body type handed to Beast: bytes go straight to the consumer, nothing is kept. A body
// with no consumer (a failing answer, a redirect) is read and dropped, so the connection can
// serve again. A consumer that has had enough answers Stop: the GET ends there, as a failure
// (FetchError::Kind::PageNotTaken) whose connection is not kept.

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <string_view>

namespace quelmo::net {

enum class BodyReading { Continue, Stop };
using BodySink = std::function<BodyReading(std::string_view)>;

struct SinkBody {
    struct value_type {
        const BodySink* sink = nullptr;
        bool sinkStopped = false;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
            ec = {};
            std::size_t n = 0;
            for (auto it = boost::asio::buffer_sequence_begin(buffers);
                 it != boost::asio::buffer_sequence_end(buffers); ++it) {
                const boost::asio::const_buffer b = *it;
                if (body_.sink != nullptr && *body_.sink &&
                    (*body_.sink)(std::string_view(static_cast<const char*>(b.data()), b.size())) ==
                        BodyReading::Stop) {
                    body_.sinkStopped = true;
                    ec = boost::system::errc::make_error_code(
                        boost::system::errc::operation_canceled);
                    return n;
                }
                n += b.size();
            }
            return n;
        }

        void finish(boost::system::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

} // namespace quelmo::net
