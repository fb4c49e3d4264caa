// Help files in the current folder that are not plain help files: a FIFO, a
// folder, a device, a huge file. F1 goes on within a second, with the next
// place's help or the messages for missing help.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/pty.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"

namespace {

constexpr int start_ms = 5000;
constexpr int go_on_ms = 1000;  // what F1 and a choice may take whatever the files are

enum class file_kind { fifo, folder, dev_zero, dev_urandom, huge };

struct kind_case {
  const char* name;
  const char* file;   // made in the current folder
  file_kind kind;
  const char* shown;  // text the choice of topic 1 shows within a second
};

// The first line of the first page of covercal's first topic, from the built files.
std::string first_help_line() {
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  };
  const std::string bin = std::string(TEST_BINARY_DIR) + "/bin/covercal";
  const std::string index = read(bin + ".ndx"), text = read(bin + ".hlp");
  size_t at = index.find("%general\r\n");
  if (at == std::string::npos) return "";
  size_t offset = size_t(strtol(index.c_str() + at + 10, nullptr, 10));
  return text.substr(offset, text.find('\r', offset) - offset).substr(0, 78);
}

bool make(const std::string& path, file_kind kind) {
  switch (kind) {
    case file_kind::fifo: return mkfifo(path.c_str(), 0644) == 0;
    case file_kind::folder: return mkdir(path.c_str(), 0755) == 0;
    case file_kind::dev_zero: return symlink("/dev/zero", path.c_str()) == 0;
    case file_kind::dev_urandom: return symlink("/dev/urandom", path.c_str()) == 0;
    case file_kind::huge: std::ofstream(path).put('\0'); return truncate(path.c_str(), 4LL << 30) == 0;  // sparse zeros
  }
  return false;
}

bool screen_has(const vterm_screen& vt, const std::string& text) {
  for (int r = 0; r < vt.rows; ++r)
    if (vts_text(vt, r).find(text) != std::string::npos) return true;
  return false;
}

class HelpFileKind : public testing::TestWithParam<kind_case> {};

TEST_P(HelpFileKind, F1GoesOnWithinASecond) {
  const kind_case& c = GetParam();
  const scratch_dir folder("help_kinds");
  ASSERT_FALSE(folder.path.empty());
  const std::string dir = folder.str();
  ASSERT_TRUE(make(dir + "/" + c.file, c.kind));
  const std::string shown = c.shown ? c.shown : first_help_line();
  ASSERT_FALSE(shown.empty());

  pty_session s;
  pty_options opt;
  opt.cwd = dir;
  opt.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL="};
  vterm_screen vt;
  vts_open(vt, 25, 80);
  ASSERT_TRUE(pty_spawn(s, {COVERCAL_BIN, "r.sav"}, opt));
  auto see = [&](const std::string& text, int ms) {
    return vts_wait_for(vt, s, [&](const vterm_screen& v) { return screen_has(v, text); }, ms);
  };
  ASSERT_TRUE(see("Enter Sample Size: ", start_ms)) << vts_dump(vt);
  pty_read(s, 100);  // the key read is waiting
  pty_send(s, "\x1bOP");
  EXPECT_TRUE(see("HELP  INDEX", go_on_ms)) << vts_dump(vt);
  pty_send(s, "1");
  EXPECT_TRUE(see(shown, go_on_ms)) << shown << "\n" << vts_dump(vt);
  pty_send(s, "\x1b");
  pty_signal(s, SIGTERM);
  EXPECT_EQ(pty_wait(s, start_ms), 128 + SIGTERM);
}

const kind_case kind_cases[] = {
    {"IndexIsAFifo", "covercal.ndx", file_kind::fifo, nullptr},
    {"IndexIsAFolder", "covercal.ndx", file_kind::folder, nullptr},
    {"IndexIsDevZero", "covercal.ndx", file_kind::dev_zero, nullptr},
    {"TextIsAFifo", "covercal.hlp", file_kind::fifo, nullptr},
    {"TextIsDevUrandom", "covercal.hlp", file_kind::dev_urandom, nullptr},
    // A huge regular file is read, but only so far: no topics in it, or a
    // page that ends where the read stops.
    {"IndexIsHuge", "covercal.ndx", file_kind::huge, " Sorry... No info on %general"},
    {"TextIsHuge", "covercal.hlp", file_kind::huge, " End of help, PgUp for previous screen"},
};

void PrintTo(const kind_case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(NotPlainHelpFiles, HelpFileKind, testing::ValuesIn(kind_cases),
                         [](const testing::TestParamInfo<kind_case>& info) { return std::string(info.param.name); });

}  // namespace
