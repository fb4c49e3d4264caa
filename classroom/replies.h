#pragma once
// The server's answers to plain HTTP requests: the page and its files, the
// results downloads, and the refusals.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <string>
#include <variant>

#include "classroom/server_state.h"

namespace http = beast::http;
using http_request = http::request<http::string_body>;
using http_response = http::response<http::string_body>;
// A page's file, served from the one copy in the asset table (never copied per client).
using http_file_response = http::response<http::span_body<const char>>;
using http_reply = std::variant<http_response, http_file_response>;

// The token a request carries, in ?token= or (when that is missing or empty) in the page's cookie.
std::optional<std::string> reply_token(const http_request& request);

// An answer with the server's usual headers and no body yet.
http_response reply_base(const http_request& request, http::status status, const std::string& type);

// A page's file from the asset table; page: with the page's security policy.
http_file_response reply_asset(const http_request& request, const asset& file, bool page);

// A file to save, named filename, of type.
http_response reply_download(const http_request& request, const std::string& type, const std::string& filename,
                             std::string body);

// A short HTML page of one line with this status.
http_response reply_line(const http_request& request, http::status status, const std::string& line);

// The answer to a request that is not a WebSocket upgrade; to HEAD, the
// same headers (Content-Length too) with no body. POST only ends a run.
// secure: the client came over https (the token's cookie is then Secure).
http_reply reply_to(server_state& server, const http_request& request, bool secure);

// The answer to plain HTTP on the TLS port: 400 and the https address of the
// same page (the request's Host, else own_host), with Connection: close.
http_response reply_use_https(const http_request& request, const std::string& own_host);

// The answer to a request the parser refused (400, 413 or 431), with Connection: close.
http_response reply_refused(http::status status);

// Whether the connection stays open after this answer.
bool reply_keep_alive(const http_reply& reply);
