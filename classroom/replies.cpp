/*
 * Builds the answers to plain HTTP requests. reply_to passes the one accepted POST to
 * instructor_end, refuses other methods except GET and HEAD, and lets reply_get route by the first
 * path segment to the instructor's page, a results download or the asset table. The replies made
 * here start from base_of, which sets the common headers, and the callers then override what
 * differs. Asset bodies point into the asset table, so that table must outlive the sending of the
 * response.
 */
#include "classroom/replies.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <boost/beast/http/field.hpp>

#include "classroom/encoding.h"
#include "classroom/folders.h"
#include "classroom/instructor.h"
#include "classroom/run_files.h"
#include "classroom/token.h"
#include "classroom/url.h"
#include "classroom/zip_archive.h"

namespace {
// Converts without copying, so the result is valid only as long as the request it points into.
std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

constexpr size_t max_download = 1024 * 1024;  // far above any results file
const char token_cookie[] = "pcstats_token";
// Sent with the page only. Scripts from other origins are blocked, and 'wasm-unsafe-eval' allows
// compiling WebAssembly without allowing eval in scripts.
const char page_policy[] =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; "
    "frame-ancestors 'none'";

// attachment; filename="ASCII form"; filename*=UTF-8''percent-encoded: every
// browser takes the second, and the first stands in for one that does not.
std::string download_disposition(const std::string& name) {
  std::string ascii, encoded;
  static const char hex[] = "0123456789ABCDEF";
  // Unsigned, because isalnum and the index c >> 4 need non-negative values. The two bytes of "ë"
  // (C3 AB) turn "Zoë.sav" into "Zo__.sav" in the first form and "Zo%C3%AB.sav" in the second.
  for (unsigned char c : name) {
    ascii += c >= 0x20 && c < 0x7F && c != '"' && c != '\\' ? char(c) : '_';
    if (std::isalnum(c) || std::strchr("-._~", c)) encoded += char(c);
    else encoded += std::string("%") + hex[c >> 4] + hex[c & 15];
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

// GET /results/ID/NAME: the results file that run's program wrote
// (covercal.sav or pctlimit.sav) when it holds results, and covercal's chart;
// nothing else it left there.
http_response reply_results(const server_state& server, const http_request& request,
                            const std::vector<std::string>& segments) {
  // A bad name, an unknown run, a run that has not ended and a file that does not open all get
  // this same answer, so a client cannot tell which it was.
  const auto not_found = [&] { return reply_line(request, http::status::not_found, "No such file."); };
  if (segments.size() != 3 || !url_plain_name(segments[2])) return not_found();
  const auto run = server.runs.find(segments[1]);
  if (run == server.runs.end() || run->second->phase != run_phase::ended) return not_found();
  const int fd = run_files_open(server, *run->second, segments[2]);
  if (fd < 0) return not_found();
  const bool chart = segments[2] == run_chart_name;
  return reply_download(request, chart ? "image/png" : "application/octet-stream",
                        zip_safe_name(run_files_download_name(*run->second, segments[2])),
                        run_files_read(fd, max_download));
}

// A template because text and asset replies have different body types but share these headers.
// Cache-Control starts as no-store, the strictest choice, and reply_asset replaces it.
template <class Response>
Response base_of(const http_request& request, http::status status, const std::string& type) {
  Response response{status, request.version()};
  response.set(http::field::server, "pcstats-classroom");
  response.set(http::field::content_type, type);
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  // The response already has the request's version, which decides whether staying open or closing
  // is the case that needs a Connection header.
  response.keep_alive(request.keep_alive());
  return response;
}

// The answer to GET, or the headers of it for HEAD.
http_reply reply_get(const server_state& server, const http_request& request, bool secure);
}  // namespace

http_response reply_base(const http_request& request, http::status status, const std::string& type) {
  return base_of<http_response>(request, status, type);
}

// A page's file, gzipped for a browser that takes it. Their names carry no
// version, so a browser asks each time whether its copy is current (no-cache)
// and gets a 304 while the ETag holds; the page, which comes with the token's
// cookie, is for the browser's cache alone.
http_file_response reply_asset(const http_request& request, const asset& file, bool page) {
  const bool gzip = !file.gzip.empty() && encoding_takes_gzip(view(request[http::field::accept_encoding]));
  const std::string& body = gzip ? file.gzip : file.body;
  // Each form has its own tag, so a copy cached in one form is not confirmed as current for the
  // other.
  const std::string& etag = gzip ? file.gzip_etag : file.etag;
  const bool current = encoding_matches_etag(view(request[http::field::if_none_match]), etag);
  auto response = base_of<http_file_response>(request, current ? http::status::not_modified : http::status::ok,
                                              file.type);
  if (page) response.set("Content-Security-Policy", page_policy);
  response.set(http::field::cache_control, page ? "private, no-cache" : "no-cache");
  response.set(http::field::vary, "Accept-Encoding");
  response.set(http::field::etag, etag);
  // A 304 leaves here without body or length, but with the caching headers already set.
  if (current) return response;
  if (gzip) response.set(http::field::content_encoding, "gzip");
  // Set by hand, since HEAD must report the full size while its body stays empty; prepare_payload
  // would work it out from that empty body.
  response.content_length(body.size());
  if (request.method() != http::verb::head) response.body() = {body.data(), body.size()};
  return response;
}

http_response reply_download(const http_request& request, const std::string& type, const std::string& filename,
                             std::string body) {
  http_response response = reply_base(request, http::status::ok, type);
  response.body() = std::move(body);
  response.set(http::field::content_disposition, download_disposition(filename));
  // Comes after the body, whose size it turns into Content-Length.
  response.prepare_payload();
  return response;
}

std::optional<std::string> reply_token(const http_request& request) {
  auto token = url_param(url_split(view(request.target())).query, "token");
  // An empty ?token= falls through to the cookie, but a wrong one does not: it is returned and
  // then fails the match.
  if (token && !token->empty()) return token;
  return url_cookie(view(request[http::field::cookie]), token_cookie);
}

http_response reply_line(const http_request& request, http::status status, const std::string& line) {
  http_response response = reply_base(request, status, "text/html; charset=utf-8");
  response.body() = "<!doctype html><title>pcstats-classroom</title><p>" + line + "</p>\n";
  response.prepare_payload();
  return response;
}

namespace {
http_reply reply_get(const server_state& server, const http_request& request, bool secure) {
  const auto segments = url_segments(url_split(view(request.target())).path);
  const auto not_found = [&] { return reply_line(request, http::status::not_found, "No such page."); };
  if (!segments) return not_found();
  // Only the first segment picks the route: no segments give "/", and results, ID, NAME give
  // "/results".
  const std::string path = "/" + (segments->empty() ? std::string() : segments->front());
  const auto token = reply_token(request);
  const bool allowed = token && token_matches(*token, server.token);

  if (path == "/instructor") return instructor_reply(server, request, *segments, secure);
  if (path == "/results" && segments->size() >= 2) {
    if (!allowed && !instructor_allowed(server, request))
      return reply_line(request, http::status::forbidden, "Wrong or missing token.");
    return reply_results(server, request, *segments);
  }
  // The routes above may have more segments, so this test must follow them. A bare /results gets
  // past it and is looked up as an asset.
  if (segments->size() != 1) return not_found();
  if (path == "/ws")
    return reply_line(request, http::status::upgrade_required, "This address takes a WebSocket.");
  const auto file = server.assets.find(path);
  if (file == server.assets.end()) return not_found();
  // Other assets go out without a token; the check below guards the page alone.
  if (path != "/") return reply_asset(request, file->second, false);
  if (!allowed)
    return reply_line(request, http::status::forbidden,
                      "Wrong or missing token: open the address the instructor gave you.");
  // Later requests, such as results downloads, can then show the token without ?token= in their
  // address. The cookie is set on a 304 too.
  http_file_response response = reply_asset(request, file->second, true);
  // No Path: the cookie goes to the page's own folder, under a proxy's prefix too.
  response.set(http::field::set_cookie, std::string(token_cookie) + "=" + server.token +
                                            "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : ""));
  return response;
}
}  // namespace

http_reply reply_to(server_state& server, const http_request& request, bool secure) {
  const bool head = request.method() == http::verb::head;
  // Must come before the method check, which would refuse this POST as well.
  if (request.method() == http::verb::post && url_split(view(request.target())).path == "/instructor/end")
    return instructor_end(server, request);
  if (request.method() != http::verb::get && !head) {
    http_response refused = reply_line(request, http::status::method_not_allowed, "Only GET and HEAD are served here.");
    refused.set(http::field::allow, "GET, HEAD");
    return refused;
  }
  http_reply reply = reply_get(server, request, secure);
  // HEAD: a page's file came without its body already; a line's body goes, its length stays.
  if (auto* line = std::get_if<http_response>(&reply); line && head) line->body().clear();
  return reply;
}

http_response reply_refused(http::status status) {
  // There is no parsed request to answer, so an HTTP/1.1 GET (11) supplies the version and
  // connection setting that reply_line reads.
  const http_request request{http::verb::get, "/", 11};
  http_response response = reply_line(request, status,
                                      status == http::status::request_header_fields_too_large
                                          ? "The request's header is too large."
                                          : status == http::status::payload_too_large ? "The request's body is too large."
                                                                                      : "Malformed request.");
  // Overrides the HTTP/1.1 default of staying open: after a refused request the start of the next
  // one is not known.
  response.keep_alive(false);
  return response;
}

bool reply_keep_alive(const http_reply& reply) {
  return std::visit([](const auto& response) { return response.keep_alive(); }, reply);
}

http_response reply_use_https(const http_request& request, const std::string& own_host) {
  std::string host(view(request[http::field::host]));
  // The host is repeated in the answer, so it may hold only the characters 33 to 126. Bytes above
  // 127 fail whether char is signed or not: they are either negative or too large.
  const bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return c > ' ' && c < 127; });
  if (!plain) host = own_host;
  http_response response = reply_base(request, http::status::bad_request, "text/plain; charset=utf-8");
  // Only the path is repeated, not the query, so a token there does not appear in the answer.
  const std::string path(url_split(view(request.target())).path);
  const bool path_plain = std::all_of(path.begin(), path.end(), [](char c) { return c > ' ' && c < 127; });
  response.body() = "This classroom is served over https: open https://" + host + (path_plain ? path : "/") + "\n";
  response.keep_alive(false);
  response.prepare_payload();
  return response;
}
