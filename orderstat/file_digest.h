// A data file's size and SHA-256, read from the file itself for the validation record.
#pragma once
#include <cstdint>
#include <string>

struct file_digest {
  bool ok;             // false when the file could not be read again
  int64_t size;        // bytes
  std::string sha256;  // 64 lowercase hexadecimal digits
};
// The digest of the file named `path`.
file_digest file_digest_of(const std::string& path);
