// An install under a prefix of one's own holds the programs, their help data
// and man pages, and the installed program finds its help from anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/pty.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"

namespace fs = std::filesystem;

namespace {

const char* const installed_files[] = {
    "bin/covercal",          "bin/pctlimit",          "share/pcstats/covercal.ndx",
    "share/pcstats/covercal.hlp", "share/pcstats/pctlimit.ndx", "share/pcstats/pctlimit.hlp",
    "share/man/man1/covercal.1",  "share/man/man1/pctlimit.1",
};

// Runs cmake --install on the build tree; true when it succeeded.
bool cmake_install(const std::string& prefix, const std::string& destdir) {
  std::string command = destdir.empty() ? "" : "DESTDIR='" + destdir + "' ";
  command += "'" CMAKE_COMMAND "' --install '" TEST_BINARY_DIR "' --prefix '" + prefix + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

void expect_installed(const fs::path& root) {
  for (const char* f : installed_files) EXPECT_TRUE(fs::is_regular_file(root / f)) << root / f;
  for (const char* program : {"bin/covercal", "bin/pctlimit"})
    EXPECT_EQ(access((root / program).c_str(), X_OK), 0) << program << " is not executable";
}

// The title line of covercal's first help topic, as written in its source.
// What a shell command writes on standard output.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    pclose(p);
  }
  return out;
}

std::string first_topic_title() {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/help/covercal.txt");
  std::string line;
  while (std::getline(in, line) && line != "@topic general") {}
  std::getline(in, line);
  return line.substr(line.find_first_not_of(' '));
}

TEST(Install, PrefixHoldsProgramsHelpDataAndManPages) {
  scratch_dir t;
  ASSERT_TRUE(cmake_install((t.path / "prefix").string(), ""));
  expect_installed(t.path / "prefix");
}

TEST(Install, DestdirStagesUnderThePrefix) {
  scratch_dir t;
  ASSERT_TRUE(cmake_install("/opt/pcstats", (t.path / "stage").string()));
  expect_installed(t.path / "stage/opt/pcstats");
}

// make install hands the prefix to cmake --install after the build, so the
// build is never reconfigured for it (its programs would then name the prefix
// as their data folder), and passes the prefix and the staging folder whole,
// spaces and quotes included. A stand-in cmake on PATH records each call.
TEST(Install, MakefileInstallsWithoutReconfiguringAndKeepsSpaces) {
  scratch_dir t;
  const fs::path stub = t.path / "stub", log_path = t.path / "log";
  fs::create_directory(stub);
  {
    std::ofstream cmake(stub / "cmake");
    cmake << "#!/bin/sh\n{ for a; do printf '%s\\n' \"$a\"; done; printf 'DESTDIR=%s\\n--\\n' \"$DESTDIR\"; } >>'"
          << log_path.string() << "'\n";
  }
  fs::permissions(stub / "cmake", fs::perms::owner_all);
  const std::string build = (t.path / "build").string();
  const std::string prefix = (t.path / "my prefix's").string(), destdir = (t.path / "stage area").string();
  std::string command = "PATH='" + stub.string() + "':\"$PATH\" make -s -C '" TEST_SOURCE_DIR "' install BUILD='" +
                        build + "' \"PREFIX=" + prefix + "\" 'DESTDIR=" + destdir + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream log(log_path);
  std::string line, call, seen;
  bool installed = false, reconfigured = false;
  const std::string install_call = "--install\n" + build + "\n--prefix\n" + prefix + "\nDESTDIR=" + destdir + "\n";
  while (std::getline(log, line)) {
    seen += line + "\n";
    if (line != "--") {
      call += line + "\n";
      reconfigured |= line.rfind("-DCMAKE_INSTALL_PREFIX", 0) == 0;
      continue;
    }
    installed |= call == install_call;
    call.clear();
  }
  EXPECT_TRUE(installed) << "expected the call\n" << install_call << "among\n" << seen;
  EXPECT_FALSE(reconfigured) << seen;
}

// Started in an empty folder, an installed covercal that was moved after the
// install opens its first help page, which it can only have found from its
// own folder; its --help names that folder.
TEST(Install, InstalledProgramFindsItsHelpFromAnotherFolder) {
  scratch_dir t;
  ASSERT_TRUE(cmake_install((t.path / "installed").string(), ""));
  const fs::path prefix = t.path / "moved";
  fs::rename(t.path / "installed", prefix);
  const std::string help = output_of("'" + (prefix / "bin/covercal").string() + "' --help");
  EXPECT_NE(help.find("\n  " + (prefix / "bin").string() + "\n  " + (prefix / "share/pcstats").string() + "\n"),
            std::string::npos)
      << help;
  fs::create_directory(t.path / "elsewhere");
  pty_session s;
  pty_options opt;
  opt.cwd = (t.path / "elsewhere").string();
  opt.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL="};
  ASSERT_TRUE(pty_spawn(s, {(prefix / "bin/covercal").string()}, opt));
  vterm_screen vt;
  vts_open(vt, 25, 80);
  const auto screen_has = [](const std::string& text) {
    return [text](const vterm_screen& v) {
      for (int r = 0; r < v.rows; ++r)
        if (vts_text(v, r).find(text) != std::string::npos) return true;
      return false;
    };
  };
  ASSERT_TRUE(vts_wait_for(vt, s, screen_has("Enter Sample Size: "), 10000)) << vts_dump(vt);
  pty_send(s, "\033OP");
  ASSERT_TRUE(vts_wait_for(vt, s, screen_has("HELP  INDEX"), 10000)) << vts_dump(vt);
  pty_send(s, "1");
  const std::string title = first_topic_title();
  ASSERT_FALSE(title.empty());
  EXPECT_TRUE(vts_wait_for(vt, s, screen_has(title), 10000)) << title << "\n" << vts_dump(vt);
  EXPECT_FALSE(fs::exists(t.path / "elsewhere/covercal.ndx"));
}

}  // namespace
