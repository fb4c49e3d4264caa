/*
 * Creates, empties and reads folders through open descriptors, so that a path is resolved from a
 * folder already held and not from the root again. The work folder is made first, and its
 * descriptor is then the base for making session folders, opening files in them and removing them.
 * Descriptors returned from here belong to the caller.
 */
#include "classroom/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Names in an open folder, read through a duplicate so the caller's descriptor stays.
std::vector<std::string> folder_names(int fd) {
  std::vector<std::string> names;
  // Opening "." gives a separate read position, which dup would share with fd; closedir also
  // closes this descriptor.
  const int copy = openat(fd, ".", folder_flags);
  if (copy < 0) return names;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    // fdopendir takes over the descriptor only when it succeeds.
    close(copy);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}
}  // namespace

int folder_make_work(const std::string& parent, std::string* path) {
  std::string pattern = parent;
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/pcstats-classroom.XXXXXX";
  // mkdtemp replaces the six X in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) return -1;
  *path = pattern;
  return open(pattern.c_str(), folder_flags);
}

int folder_make_session(int work_fd, const std::string& name) {
  if (mkdirat(work_fd, name.c_str(), 0700) != 0) return -1;
  const int fd = openat(work_fd, name.c_str(), folder_flags);
  if (fd >= 0) fchmod(fd, 0700);  // whatever the umask
  return fd;
}

bool folder_remove(int dir_fd, const std::string& name) {
  // Tries a plain unlink first, which removes a link itself. A name already gone counts as
  // removed; EISDIR or EPERM suggests a folder.
  if (unlinkat(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  const int fd = openat(dir_fd, name.c_str(), folder_flags);
  if (fd < 0) return false;
  // The names are collected before anything is deleted. Failures inside need no check here,
  // because the final rmdir fails on a folder that is not empty.
  for (const std::string& inner : folder_names(fd)) folder_remove(fd, inner);
  close(fd);
  return unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

int folder_open_plain(int dir_fd, const std::string& name) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; fstat then
  // rejects it.
  const int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

int folder_open_result(int work_fd, const std::string& session, const std::string& name) {
  const int dir = openat(work_fd, session.c_str(), folder_flags);
  if (dir < 0) return -1;
  const int fd = folder_open_plain(dir, name);
  close(dir);
  return fd;
}
