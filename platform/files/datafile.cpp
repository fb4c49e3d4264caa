#include "platform/files/datafile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

std::string datafile_exe_dir() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  if (!slash) return "";
  *slash = '\0';
  return path[0] ? path : "/";
}

std::string datafile_share_dir() {
  const std::string exe_dir = datafile_exe_dir();
  if (exe_dir.empty()) return "";
  const size_t slash = exe_dir.find_last_of('/');
  return (slash == 0 ? "" : exe_dir.substr(0, slash)) + "/share/pcstats";
}

namespace {
// Opens path for reading when it is a regular file. The open does not wait (a
// FIFO would block it until a writer comes); folders, devices and FIFOs are
// refused, since a read of them may never end.
FILE* open_regular(const char* path, const char* mode) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  FILE* f = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
    f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}
}  // namespace

FILE* datafile_open(const char* name, const char* mode) {
  if (FILE* f = open_regular(name, mode)) return f;
  if (strchr(name, '/') || !name[0]) return nullptr;
  for (const std::string& dir : {datafile_exe_dir(), datafile_share_dir()}) {
    if (dir.empty()) continue;
    if (FILE* f = open_regular((dir + "/" + name).c_str(), mode)) return f;
  }
  return nullptr;
}
