#include "classroom/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
const char work_prefix[] = "pcstats-classroom.";
const char lock_name[] = "lock";

// A file that may be read: regular with one link (another link may name any
// file on the disk), owned by the server's user or by owner.
bool file_ok(const struct stat& st, uid_t owner) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_uid == geteuid() || st.st_uid == owner);
}

// Opens name in dir_fd when file_ok holds and none of the mode bits in refused is set; -1 otherwise.
int open_checked(int dir_fd, const std::string& name, uid_t owner, mode_t refused) {
  const int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !file_ok(st, owner) || (st.st_mode & refused) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The owner of the open folder fd: a session folder's is the programs' user.
uid_t owner_of(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_uid : geteuid();
}
}  // namespace

std::vector<std::string> folder_list(int fd) {
  std::vector<std::string> names;
  const int copy = openat(fd, ".", folder_flags);
  if (copy < 0) return names;
  DIR* dir = fdopendir(copy);
  if (!dir) {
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

int folder_make_work(const std::string& parent, std::string* path, int* lock_fd) {
  std::string pattern = parent;
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += std::string("/") + work_prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) return -1;
  *path = pattern;
  const int fd = open(pattern.c_str(), folder_flags);
  // Locked under another name first: a "lock" that can be taken is never ours.
  const int lock = fd < 0 ? -1 : openat(fd, "lock.new", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0 || renameat(fd, "lock.new", fd, lock_name) != 0) {
    const int error = errno;
    if (lock >= 0) close(lock);
    if (fd >= 0) close(fd);
    folder_remove(AT_FDCWD, pattern);
    errno = error;
    return -1;
  }
  *lock_fd = lock;
  return fd;
}

int folder_remove_stale(const std::string& parent) {
  const int parent_fd = open(parent.c_str(), folder_flags);
  if (parent_fd < 0) return 0;
  int removed = 0;
  for (const std::string& name : folder_list(parent_fd)) {
    const size_t prefix = sizeof work_prefix - 1;
    if (name.size() != prefix + 6 || name.compare(0, prefix, work_prefix) != 0) continue;
    const int fd = openat(parent_fd, name.c_str(), folder_flags);
    if (fd < 0) continue;
    struct stat st;
    const int lock = fstat(fd, &st) == 0 && st.st_uid == geteuid()
                         ? openat(fd, lock_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                         : -1;
    struct stat lock_st;
    const bool stale = lock >= 0 && fstat(lock, &lock_st) == 0 && S_ISREG(lock_st.st_mode) &&
                       lock_st.st_uid == geteuid() && flock(lock, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    // Removed while the lock is held, so no server can start using it meanwhile.
    if (stale && folder_remove(parent_fd, name)) ++removed;
    if (lock >= 0) close(lock);
  }
  close(parent_fd);
  return removed;
}

int folder_make_session(int work_fd, const std::string& name) {
  if (mkdirat(work_fd, name.c_str(), 0700) != 0) return -1;
  const int fd = openat(work_fd, name.c_str(), folder_flags);
  if (fd >= 0) fchmod(fd, 0700);  // whatever the umask
  return fd;
}

bool folder_remove(int dir_fd, const std::string& name) {
  if (unlinkat(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  const int fd = openat(dir_fd, name.c_str(), folder_flags);
  if (fd < 0) return false;
  for (const std::string& inner : folder_list(fd)) folder_remove(fd, inner);
  close(fd);
  return unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

int folder_open_plain(int dir_fd, const std::string& name) {
  return open_checked(dir_fd, name, geteuid(), S_IWGRP | S_IWOTH);
}

int folder_open_result(int work_fd, const std::string& session, const std::string& name) {
  const int dir = openat(work_fd, session.c_str(), folder_flags);
  if (dir < 0) return -1;
  const int fd = open_checked(dir, name, owner_of(dir), 0);
  close(dir);
  return fd;
}

bool folder_has_result(int work_fd, const std::string& session, const std::string& name) {
  struct stat dir, st;
  return fstatat(work_fd, session.c_str(), &dir, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(dir.st_mode) &&
         fstatat(work_fd, (session + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && file_ok(st, dir.st_uid);
}
