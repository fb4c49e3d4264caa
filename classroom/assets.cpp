/*
 * Reads a fixed list of files from one folder into a map keyed by server path, each with its
 * content type. Loading stops at the first file that cannot be opened.
 */
#include "classroom/assets.h"

#include <fstream>
#include <sstream>

namespace {
// Server path, file in the page's folder, Content-Type.
struct asset_file {
  const char* path;
  const char* file;
  const char* type;
};

const asset_file asset_files[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/classroom.js", "classroom.js", "text/javascript; charset=utf-8"},
    {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "xterm.css", "text/css; charset=utf-8"},
    {"/addon-image.js", "addon-image.js", "text/javascript; charset=utf-8"},
};
}  // namespace

bool assets_load(const std::string& dir, asset_table* table, std::string* missing) {
  for (const asset_file& f : asset_files) {
    std::ifstream in(dir + "/" + f.file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // A failed open leaves the stream in its fail state, which shows here. Files stored before
    // this one stay in the table.
    if (!in) {
      *missing = dir + "/" + f.file;
      return false;
    }
    (*table)[f.path] = {f.type, body.str()};
  }
  return true;
}
