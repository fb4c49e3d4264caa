#pragma once
// The page's files, read once at start and served from memory.
#include <map>
#include <string>

// One file of the page.
struct asset {
  std::string type;  // Content-Type
  std::string body;
};

// Files by their path on the server ("/", "/classroom.js", ...).
using asset_table = std::map<std::string, asset>;

// Reads the page's files from dir; false (and the missing file's name in
// *missing) when one cannot be read.
bool assets_load(const std::string& dir, asset_table* table, std::string* missing);
