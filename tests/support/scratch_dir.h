// A fresh working folder for one test under the system's temporary folder,
// removed with all it holds when the test ends, whatever its outcome.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct scratch_dir {
  std::filesystem::path path;  // empty when no folder could be made
  explicit scratch_dir(const std::string& name = "pcstats_test") {
    std::string templ = (std::filesystem::temp_directory_path() / (name + ".XXXXXX")).string();
    if (mkdtemp(templ.data())) path = templ;
  }
  ~scratch_dir() {
    if (path.empty()) return;
    std::error_code ignored;
    // Folders a test made read-only are opened again, so that they can go too.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (it->is_directory(ignored)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                                  std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  std::string str() const { return path.string(); }
  // The bytes of a file in the folder; empty when it is missing.
  std::string read(const std::string& name) const {
    std::ifstream f(path / name, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    return text.str();
  }
};
