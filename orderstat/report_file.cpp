#include "orderstat/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether writing to `target` would lose or mix into what descriptor fd reads or writes.
bool is_descriptor_file(const struct stat& target, int fd) {
  struct stat own;
  if (fstat(fd, &own) != 0 || !same_file(target, own)) return false;
  return !S_ISCHR(target.st_mode) || isatty(fd);
}

bool is_data_file(const struct stat& target, const std::string& data_file) {
  struct stat data;
  if (data_file.empty() || data_file == "-" || stat(data_file.c_str(), &data) != 0) return false;
  return same_file(target, data) && !S_ISCHR(target.st_mode);  // a device keeps no contents
}

// Writes all of [b, e) to fd, through short writes and signals.
bool write_all(int fd, const char* b, const char* e) {
  while (b < e) {
    const ssize_t done = write(fd, b, size_t(e - b));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    b += done;
  }
  return true;
}

// Cuts a regular file to the page's length; a FIFO or device has none to cut.
bool cut_to(int fd, size_t size) {
  struct stat facts;
  return fstat(fd, &facts) == 0 && (!S_ISREG(facts.st_mode) || ftruncate(fd, off_t(size)) == 0);
}
}  // namespace

std::string report_clash(const std::string& report, const std::string& data_file) {
  struct stat target;
  // A page that does not exist yet is a new file: nothing else can be it.
  if (stat(report.c_str(), &target) != 0) return {};
  const std::string head = "cannot write the report to " + report + ": ";
  if (is_data_file(target, data_file)) return head + "it is the data file";
  if (is_descriptor_file(target, STDIN_FILENO)) return head + "it is standard input";
  if (is_descriptor_file(target, STDOUT_FILENO))
    return head + "it is standard output, where the answer goes";
  return {};
}

bool report_write(const std::string& report, const std::string& page, std::string& error) {
  // Without O_TRUNC: an old page is cut to the new one's length only once that is written,
  // and a FIFO or device is written as it is.
  const int fd = open(report.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = report + ": " + std::strerror(errno);
    return false;
  }
  const bool written = write_all(fd, page.data(), page.data() + page.size()) &&
                       cut_to(fd, page.size());
  const int why = errno;
  if (close(fd) == 0 && written) return true;
  error = report + ": " + std::strerror(written ? errno : why);
  return false;
}
