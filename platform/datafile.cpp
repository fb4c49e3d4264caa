/*
 * Tries a data file under its plain name first, then in up to three folders worked out from the
 * executable's place and the build setting; the first successful open wins.
 */
#include "platform/datafile.h"

#include <unistd.h>

#include <cstring>

#ifndef PCSTATS_DATADIR
#define PCSTATS_DATADIR "/usr/local/share/pcstats"
#endif

std::string datafile_exe_dir() {
  char path[4096];
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  if (!slash) return "";
  *slash = '\0';
  // An executable directly in the root folder leaves an empty string here.
  return path[0] ? path : "/";
}

const char* datafile_install_dir() { return PCSTATS_DATADIR; }

FILE* datafile_open(const char* name, const char* mode) {
  if (FILE* f = fopen(name, mode)) return f;
  if (strchr(name, '/') || !name[0]) return nullptr;
  const std::string exe_dir = datafile_exe_dir();
  const std::string relocated = exe_dir.empty() ? "" : exe_dir + "/../share/pcstats";  // an install moved elsewhere
  for (const std::string& dir : {exe_dir, relocated, std::string(datafile_install_dir())}) {
    if (dir.empty()) continue;
    if (FILE* f = fopen((dir + "/" + name).c_str(), mode)) return f;
  }
  return nullptr;
}
