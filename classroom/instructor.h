#pragma once
// The instructor's side of the server: the page, the class list, the QR code
// of the trainees' address, the class's results as CSV and zip, and the end
// of a run. Only the instructor's key opens them, never the trainees' token.
#include <optional>
#include <string>
#include <vector>

#include "classroom/replies.h"

// Whether the request carries the instructor's key, in ?key= or (when that is missing) in the cookie.
bool instructor_allowed(const server_state& server, const http_request& request);

// Adds the instructor's page and its script from the page's folder to the
// table, when they are there; false when they are not.
bool instructor_load_page(const std::string& dir, asset_table* table);

// The answer to GET or HEAD of /instructor and what lies under it (segments
// decoded); secure: over https, where the key's cookie is Secure.
http_reply instructor_reply(const server_state& server, const http_request& request,
                            const std::vector<std::string>& segments, bool secure);

// The answer to POST /instructor/end?session=ID: 204 when the run is being ended.
http_response instructor_end(server_state& server, const http_request& request);

// The class list, every run live and ended, as the JSON of /instructor/sessions.
std::string instructor_list(const server_state& server);

// A time as the lists write it: ISO 8601 in UTC to the second ("2024-05-01T09:30:00Z").
std::string instructor_time(time_t when);

// The QR code of url for the terminal the server prints to: UTF-8 half
// blocks when the locale's is UTF-8, else ASCII; "" when it cannot be made.
std::string instructor_qr_text(const std::string& url);
