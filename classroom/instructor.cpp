/*
 * Answers the instructor's HTTP requests from the server's table of runs. Each request is checked
 * against the instructor's key before anything is looked up; the page reply then sets the key as a
 * cookie, so that later requests need no key in their address. The list, the CSV and the zip are
 * built afresh for each request from the runs in one shared order, and result files are read from
 * disk at that moment. Ending a run is the one request here that changes server state.
 */
#include "classroom/instructor.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "classroom/qr_text.h"
#include "classroom/results_table.h"
#include "classroom/run_files.h"
#include "classroom/run_words.h"
#include "classroom/session.h"
#include "classroom/token.h"
#include "classroom/url.h"
#include "classroom/zip_archive.h"

namespace {
std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

const char key_cookie[] = "pcstats_key";
constexpr size_t max_results = 1024 * 1024;  // one results file or chart, far above any

// Server path, file in the page's folder, Content-Type.
const struct {
  const char* path;
  const char* file;
  const char* type;
} page_files[] = {
    {"/instructor", "instructor.html", "text/html; charset=utf-8"},
    {"/instructor.js", "instructor.js", "text/javascript; charset=utf-8"},
};

// A non-empty key in the query wins over the cookie, even when it is wrong: the cookie is then not
// tried. An empty "?key=" counts as missing and falls through to the cookie.
std::optional<std::string> key_of(const http_request& request) {
  auto key = url_param(url_split(view(request.target())).query, "key");
  if (key && !key->empty()) return key;
  return url_cookie(view(request[http::field::cookie]), key_cookie);
}

// Zero means the time was never set, and becomes JSON null instead of 1970.
nlohmann::json time_or_null(time_t when) { return when ? nlohmann::json(instructor_time(when)) : nlohmann::json(); }

nlohmann::json path_or_null(const class_run& run, bool there, const std::string& name) {
  return there ? nlohmann::json(run_files_path(run, name)) : nlohmann::json();
}

// While a run is live its status, end time and file paths are null, even if a file has already
// been noted; they are filled in only once the phase is ended.
nlohmann::json listed(const class_run& run) {
  const bool ended = run.phase == run_phase::ended;
  return {{"id", run.id},
          {"name", run.name},
          {"program", run.program},
          {"state", words_phase(run.phase)},
          {"words", words_list(run)},
          {"status", ended ? nlohmann::json(run.status) : nlohmann::json()},
          {"started", instructor_time(run.started)},
          {"ended", ended ? time_or_null(run.ended) : nlohmann::json()},
          {"last_key", time_or_null(run.last_key)},
          {"results", path_or_null(run, ended && run.results, run_results_name(run.program))},
          {"chart", path_or_null(run, ended && run.chart, run_chart_name)}};
}

// Every run, the first started first.
std::vector<const class_run*> runs_in_order(const server_state& server) {
  std::vector<const class_run*> runs;
  for (const auto& [id, run] : server.runs) runs.push_back(run.get());
  // Start times have whole seconds, so two runs can tie; the id then decides. Without it,
  // std::sort could order tied runs differently from one request to the next.
  std::sort(runs.begin(), runs.end(), [](const class_run* a, const class_run* b) {
    return a->started != b->started ? a->started < b->started : a->id < b->id;
  });
  return runs;
}

// A file that cannot be opened gives "", the same as an empty one, so callers cannot tell the two
// apart.
std::string file_of(const server_state& server, const class_run& run, const std::string& name) {
  const int fd = run_files_open(server, run, name);
  return fd < 0 ? std::string() : run_files_read(fd, max_results);
}

std::string results_csv_of(const server_state& server) {
  std::vector<results_run> rows;
  for (const class_run* run : runs_in_order(server)) {
    if (run->phase != run_phase::ended || !run->results) continue;
    const std::string text = file_of(server, *run, run_results_name(run->program));
    // An unreadable or empty file adds no row, so one missing file does not spoil the table for
    // the rest of the class.
    if (text.empty()) continue;
    rows.push_back({run->name, instructor_time(run->started), instructor_time(run->ended), results_parse(text)});
  }
  return results_csv(rows);
}

// Takes the served files of ended runs only, each stamped with its run's end time. All contents
// are held in memory until the archive is made; nullopt means that making it failed.
std::optional<std::string> results_zip_of(const server_state& server) {
  std::vector<zip_member> members;
  for (const class_run* run : runs_in_order(server)) {
    if (run->phase != run_phase::ended) continue;
    for (const std::string& file : run_files_served(*run))
      members.push_back({run_files_download_name(*run, file), file_of(server, *run, file), run->ended});
  }
  std::string archive;
  if (!zip_archive_make(members, &archive)) return std::nullopt;
  return archive;
}

http_response json_reply(const http_request& request, const std::string& body) {
  http_response response = reply_base(request, http::status::ok, "application/json; charset=utf-8");
  response.body() = body;
  // prepare_payload derives Content-Length from the body, so it has to come after the body is set.
  response.prepare_payload();
  return response;
}

// The trainees' address and the QR code of it, for the page.
http_response class_reply(const server_state& server, const http_request& request) {
  return json_reply(request, nlohmann::json{{"address", server.trainee_url}}.dump());
}

http_response qr_reply(const server_state& server, const http_request& request) {
  http_response response = reply_base(request, http::status::ok, "image/svg+xml");
  response.body() = qr_svg(qr_encode(server.trainee_url));
  response.prepare_payload();
  return response;
}

http_reply page_reply(const server_state& server, const http_request& request, bool secure) {
  // The table has this entry only if instructor_load_page put it there under the same path, so a
  // server without the page answers 404 here.
  const auto page = server.assets.find("/instructor");
  if (page == server.assets.end())
    return reply_line(request, http::status::not_found, "The instructor's page is not installed.");
  // The cookie carries the key itself. HttpOnly keeps it from scripts, and SameSite=Strict keeps
  // browsers from sending it with requests that come from other sites. Secure is added only over
  // https, since a browser would not send such a cookie back over plain HTTP. With no Path, a page
  // at /pc/instructor gets a cookie for /pc.
  http_file_response response = reply_asset(request, page->second, true);
  // No Path: the cookie goes to the folder the page is in, under a proxy's prefix too.
  response.set(http::field::set_cookie, std::string(key_cookie) + "=" + server.key + "; HttpOnly; SameSite=Strict" +
                                            (secure ? "; Secure" : ""));
  return response;
}
}  // namespace

bool instructor_allowed(const server_state& server, const http_request& request) {
  const auto key = key_of(request);
  return key && token_matches(*key, server.key);
}

// Stores each file under its server path, the same one page_reply looks up. A file that did not
// open leaves the stream failed, which is what the check after the copy catches.
bool instructor_load_page(const std::string& dir, asset_table* table) {
  for (const auto& f : page_files) {
    std::ifstream in(dir + "/" + f.file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    if (!in) return false;
    (*table)[f.path] = asset_make(f.type, body.str());
  }
  return true;
}

http_reply instructor_reply(const server_state& server, const http_request& request,
                            const std::vector<std::string>& segments, bool secure) {
  // The key is checked before the path, so a caller without it gets the same 403 for every
  // address, existing or not.
  if (!instructor_allowed(server, request))
    return reply_line(request, http::status::forbidden, "Wrong or missing key: open the instructor's address.");
  // One segment is the page itself and two name an item under it: "instructor", "results.csv"
  // gives "results.csv". Any other count becomes "/", which matches no name below and ends in the
  // 404.
  const std::string what = segments.size() == 2 ? segments[1] : segments.size() == 1 ? "" : "/";
  if (what.empty()) return page_reply(server, request, secure);
  if (what == "sessions") return json_reply(request, instructor_list(server));
  if (what == "class") return class_reply(server, request);
  if (what == "qr.svg") return qr_reply(server, request);
  if (what == "results.csv") return reply_download(request, "text/csv; charset=utf-8", "results.csv", results_csv_of(server));
  if (what == "results.zip") {
    auto archive = results_zip_of(server);
    if (!archive) return reply_line(request, http::status::internal_server_error, "The archive could not be made.");
    return reply_download(request, "application/zip", "results.zip", std::move(*archive));
  }
  // A watch needs a WebSocket upgrade; a plain request for it that reaches this point gets 426.
  if (what == "watch") return reply_line(request, http::status::upgrade_required, "This address takes a WebSocket.");
  return reply_line(request, http::status::not_found, "No such page.");
}

// Checks run in order: key, origin, session. Nothing is ended until the first two have passed.
http_response instructor_end(server_state& server, const http_request& request) {
  const auto origin = request.find(http::field::origin);
  if (!instructor_allowed(server, request))
    return reply_line(request, http::status::forbidden, "Wrong or missing key: open the instructor's address.");
  // Browsers send Origin with a POST, so a page of another site is refused here even if the key
  // came along. A request without the header, as command-line clients send it, is judged by its
  // key alone.
  if (origin != request.end() && !url_same_origin(view(origin->value()), view(request[http::field::host])))
    return reply_line(request, http::status::forbidden, "This page may not be used from another site.");
  const auto id = url_param(url_split(view(request.target())).query, "session");
  // A missing parameter and an id that session_end turns down get the same 404.
  if (!id || !session_end(server, *id)) return reply_line(request, http::status::not_found, "No such running session.");
  http_response response = reply_base(request, http::status::no_content, "text/plain");
  response.prepare_payload();
  return response;
}

std::string instructor_list(const server_state& server) {
  nlohmann::json list = nlohmann::json::array();
  for (const class_run* run : runs_in_order(server)) list.push_back(listed(*run));
  // With the default handler, dump throws on text that is not valid UTF-8; replace puts U+FFFD
  // there, so one bad string cannot fail the whole list.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string instructor_qr_text(const std::string& url) {
  std::string locale;
  // The first variable that is set and not empty wins, in the order the C library uses for the
  // character type: LC_ALL=C with LANG=en_US.UTF-8 gives ASCII.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* value = std::getenv(name); value && *value && locale.empty()) locale = value;
  for (char& c : locale) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Both spellings occur in locale names: "en_US.UTF-8" and "en_US.utf8", compared here in lower
  // case.
  const bool utf8 = locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
  const qr_code code = qr_encode(url);
  // Width 0 is how a failed encoding shows, for example for a url too long for a code.
  if (code.width == 0) return {};
  return utf8 ? qr_text_utf8(code, isatty(STDOUT_FILENO)) : qr_text_ascii(code);
}

std::string instructor_time(time_t when) {
  // The text takes 20 characters and its ending zero for a four-digit year, so 32 is enough.
  char text[32];
  tm parts{};
  gmtime_r(&when, &parts);
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}
