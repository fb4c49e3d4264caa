#pragma once
// What a request's headers say about the forms of a file it takes.
#include <string_view>

// Whether an Accept-Encoding header lets the answer come gzipped: "gzip" (or
// "x-gzip"), else "*", listed with a q-value above 0. No header: no.
bool encoding_takes_gzip(std::string_view accept_encoding);

// Whether an If-None-Match header names etag (compared weakly, as the header
// is read) or is "*".
bool encoding_matches_etag(std::string_view if_none_match, std::string_view etag);
