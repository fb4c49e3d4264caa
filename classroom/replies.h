#pragma once
// The server's answers to plain HTTP requests: the page and its files, the
// results downloads, and the refusals.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <string>

#include "classroom/server_state.h"

namespace http = beast::http;
using http_request = http::request<http::string_body>;
using http_response = http::response<http::string_body>;

// The token a request carries, in ?token= or (when that is missing or empty) in the page's cookie.
std::optional<std::string> reply_token(const http_request& request);

// A short HTML page of one line with this status.
http_response reply_line(const http_request& request, http::status status, const std::string& line);

// The answer to a request that is not a WebSocket upgrade.
http_response reply_to(const server_state& server, const http_request& request);
