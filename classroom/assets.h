#pragma once
// The page's files, read and compressed once at start and served from memory.
#include <map>
#include <string>

// One file of the page, in the two forms it is sent in.
struct asset {
  std::string type;  // Content-Type
  std::string body;
  std::string etag;       // strong, from a hash of body
  std::string gzip;       // body gzipped; empty when that is no smaller
  std::string gzip_etag;  // from a hash of gzip
};

// Files by their path on the server ("/", "/classroom.js", ...).
using asset_table = std::map<std::string, asset>;

// Reads the page's files from dir; false (and the missing file's name in
// *missing) when one cannot be read.
bool assets_load(const std::string& dir, asset_table* table, std::string* missing);

// The file as it is sent: its type, ETags and gzipped copy made from body.
asset asset_make(std::string type, std::string body);

// body in gzip's format, at the best compression.
std::string asset_gzip(const std::string& body);
