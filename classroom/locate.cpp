/*
 * Derives the program's own folder from /proc/self/exe and the page's folder from that, accepting
 * the latter only if its index.html is readable.
 */
#include "classroom/locate.h"

#include <unistd.h>

#include <climits>

namespace {
bool has_page(const std::string& dir) { return access((dir + "/index.html").c_str(), R_OK) == 0; }
}  // namespace

std::string locate_self_dir() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string exe(path, size_t(n));
  return exe.substr(0, exe.rfind('/'));
}

std::string locate_page_dir(const std::string& self_dir) {
  const std::string dir = self_dir + "/../share/pcstats/classroom";
  return has_page(dir) ? dir : std::string();
}
