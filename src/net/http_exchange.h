// The steps of answering one request that need no socket, shared by the
// server's connections and by answerRawRequest, so both answer alike.
#pragma once

#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>
#include <optional>

#include "net/http_server.h"

namespace pemra::http_exchange {

namespace http = boost::beast::http;
using Parser = http::request_parser<http::string_body>;
using Response = http::response<http::string_body>;

// The limits applied to a fresh parser.
void prepare(Parser& parser, const HttpLimits& limits);
// The connection's read buffer: headers, body and some slack for the next request.
std::size_t bufferLimit(const HttpLimits& limits);
// A failed read: the reply it gets (413, 400), or nullopt when the client
// went quiet or away and the connection is closed without one.
std::optional<HttpReply> readFailure(boost::beast::error_code ec);
// Checks once the headers are in: an early reply that closes the connection,
// or nullopt to go on with the body.
std::optional<HttpReply> headerFailure(const Parser& parser, const HttpLimits& limits);
bool expectsContinue(const Parser& parser);
// The routes' view of the parsed request, which came in on localPort; takes its body.
HttpRequest toRequest(Parser::value_type& req, int localPort);
// The routes' reply; an exception from them becomes 500.
HttpReply handle(const HttpRoutes& routes, const HttpRequest& req);
// The message written for reply (without a body for HEAD), with the
// routes' headers of every reply.
void toResponse(const HttpRoutes& routes, HttpReply reply, bool keepAlive, bool head,
                Response& res);
// "100 Continue", for a client that waits before it sends the body.
Response continueResponse();
// The bytes on the wire, as the library's own writer would send them for a
// reply with a length (toResponse's are). One plain buffer to write, instead
// of the writer's chain of buffer types, each instantiated for every stream.
std::string wireBytes(const Response& res);

}  // namespace pemra::http_exchange
