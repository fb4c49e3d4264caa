/*
 * Builds the HTTP answers for plain GET requests: the page, its assets and the results files.
 * reply_to splits the target into segments, works out whether the request carries the right token,
 * and then picks the branch. Every answer starts from reply_base, which sets the common headers,
 * and prepare_payload comes after the body is set. The server state is only read here.
 */
#include "classroom/replies.h"

#include <unistd.h>

#include <boost/beast/http/field.hpp>

#include "classroom/folders.h"
#include "classroom/token.h"
#include "classroom/url.h"

namespace {
// Refers to the same characters without copying, so the result is valid only as long as the
// request is.
std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

constexpr size_t max_download = 16 * 1024 * 1024;  // far above any results file
const char token_cookie[] = "pcstats_token";
const char page_policy[] =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; "
    "frame-ancestors 'none'";

http_response reply_base(const http_request& request, http::status status, const std::string& type) {
  http_response response{status, request.version()};
  response.set(http::field::server, "pcstats-classroom");
  response.set(http::field::content_type, type);
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  // Follows the client's wish to keep the connection open or close it.
  response.keep_alive(request.keep_alive());
  return response;
}

std::string read_all(int fd) {
  // The size is tested before each append, so reading stops once the limit is reached and a longer
  // file is cut there. A read error also ends the loop, and the bytes gathered so far are
  // returned.
  std::string body;
  char chunk[8192];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0 && body.size() < max_download) body.append(chunk, size_t(n));
  return body;
}

// GET /results/ID/NAME: NAME from that session's own folder, nothing else.
http_response reply_results(const server_state& server, const http_request& request,
                            const std::vector<std::string>& segments) {
  const auto not_found = [&] { return reply_line(request, http::status::not_found, "No such file."); };
  // The three segments are "results", the session's ID and the file name. Every failure below
  // gives the same 404, so the answer does not tell an unknown session from a missing file.
  if (segments.size() != 3 || !url_plain_name(segments[2])) return not_found();
  // The ID must be a key of server.folders, so a folder name that the server does not hold never
  // reaches the file system.
  const auto folder = server.folders.find(segments[1]);
  if (folder == server.folders.end()) return not_found();
  const int fd = folder_open_result(server.work_fd, folder->first, segments[2]);
  if (fd < 0) return not_found();
  http_response response = reply_base(request, http::status::ok, "application/octet-stream");
  response.body() = read_all(fd);
  close(fd);
  response.set(http::field::content_disposition, "attachment; filename=\"" + segments[2] + "\"");
  // Sets Content-Length from the body, so it has to follow the assignment above.
  response.prepare_payload();
  return response;
}

http_response reply_asset(const http_request& request, const asset& file, bool page) {
  http_response response = reply_base(request, http::status::ok, file.type);
  if (page) response.set("Content-Security-Policy", page_policy);
  response.body() = file.body;
  response.prepare_payload();
  return response;
}
}  // namespace

// A non-empty token in the query wins over the cookie, even if it is wrong; an absent or empty one
// falls back to the cookie.
std::optional<std::string> reply_token(const http_request& request) {
  auto token = url_param(url_split(view(request.target())).query, "token");
  if (token && !token->empty()) return token;
  return url_cookie(view(request[http::field::cookie]), token_cookie);
}

http_response reply_line(const http_request& request, http::status status, const std::string& line) {
  http_response response = reply_base(request, status, "text/html; charset=utf-8");
  // The line is inserted as it stands, so callers must pass text that is already valid HTML.
  response.body() = "<!doctype html><title>pcstats-classroom</title><p>" + line + "</p>\n";
  response.prepare_payload();
  return response;
}

http_response reply_to(const server_state& server, const http_request& request) {
  if (request.method() != http::verb::get)
    return reply_line(request, http::status::method_not_allowed, "Only GET is served here.");
  const auto segments = url_segments(url_split(view(request.target())).path);
  const auto not_found = [&] { return reply_line(request, http::status::not_found, "No such page."); };
  if (!segments) return not_found();
  // Only the first segment forms the path, so "/results/ID/NAME" becomes "/results" here.
  const std::string path = "/" + (segments->empty() ? std::string() : segments->front());
  const auto token = reply_token(request);
  const bool allowed = token && token_matches(*token, server.token);

  if (path == "/results" && segments->size() >= 2) {
    // The token is checked before the lookup, so without it nothing is learned about which
    // sessions exist.
    if (!allowed) return reply_line(request, http::status::forbidden, "Wrong or missing token.");
    return reply_results(server, request, *segments);
  }
  // From here on only single-segment paths are served, so a bare "/results" is looked up among the
  // assets.
  if (segments->size() != 1) return not_found();
  if (path == "/ws")
    return reply_line(request, http::status::upgrade_required, "This address takes a WebSocket.");
  const auto file = server.assets.find(path);
  if (file == server.assets.end()) return not_found();
  // Assets other than the page go out without a token; only the page and the results ask for one.
  if (path != "/") return reply_asset(request, file->second, false);
  if (!allowed)
    return reply_line(request, http::status::forbidden,
                      "Wrong or missing token: open the address the instructor gave you.");
  http_response response = reply_asset(request, file->second, true);
  // The cookie lets later requests to this server pass reply_token without the token in their
  // address. HttpOnly hides it from the page's scripts, and SameSite=Strict keeps it off requests
  // coming from other sites.
  response.set(http::field::set_cookie, std::string(token_cookie) + "=" + server.token +
                                            "; Path=/; HttpOnly; SameSite=Strict");
  return response;
}
