// A zip archive made in memory from named files, for the class's results download.
#pragma once
#include <ctime>
#include <string>
#include <vector>

// One file to go into an archive.
struct zip_member {
  std::string name;   // wished name, any bytes: zip_safe_name makes it fit
  std::string bytes;  // the file's content
  time_t mtime = 0;   // its time (stored as DOS time: local, to 2 seconds)
};

// The archive of the members, in order, deflated, each name made safe and
// unique and flagged as UTF-8; false when libzip fails (*archive then empty).
bool zip_archive_make(const std::vector<zip_member>& members, std::string* archive);

// A name that extracts as one plain file everywhere: valid UTF-8, no folder
// separators, no control characters or characters Windows refuses, no
// leading dot, no trailing dot or blank, at most zip_name_max bytes; "_" for "".
std::string zip_safe_name(const std::string& name);
constexpr size_t zip_name_max = 200;

// The names with a " (2)", " (3)", ... before the extension for each that
// repeats an earlier one, ignoring ASCII case (as Windows and macOS do).
std::vector<std::string> zip_unique_names(const std::vector<std::string>& names);
