// A resize while an answer is typed, in tmux: a terminal that rewraps its rows
// to the new width, as most emulators do. The line is drawn again from its
// first row, so no row of the old layout stays behind, however many resizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

namespace {

constexpr int wait_ms = 5000;
constexpr const char* prompt = "Enter Percentile Level: ";

// One tmux server of its own, its socket in the test's folder, no user config.
struct tmux_run {
  scratch_dir dir{"rewrap_resize"};
  std::string tmux = "TMUX= TMUX_TMPDIR='" + dir.str() + "' tmux -L t -f /dev/null ";

  std::string run(const std::string& args) const {
    std::string out;
    FILE* p = popen((tmux + args + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
  }
  bool start(int cols, int rows) const {
    std::string cmd = "cd '" + dir.str() + "' && exec env LANG=C.UTF-8 LC_ALL= " PCTLIMIT_BIN " results.txt";
    run("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " \"" + cmd + "\"");
    return std::system((tmux + "has-session 2>/dev/null").c_str()) == 0;
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    std::string all = run("capture-pane -p -N");  // rows whole, their trailing blanks kept
    for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
      out.push_back(all.substr(at, nl - at));
    return out;
  }
  int width() const { return std::atoi(run("display-message -p '#{pane_width}'").c_str()); }
  // The cursor's row, from 0.
  int cursor_row() const { return std::atoi(run("display-message -p '#{cursor_y}'").c_str()); }
  std::string dump() const {
    std::string out;
    for (const std::string& r : rows()) out += "|" + r + "\n";
    return out;
  }
  ~tmux_run() { run("kill-server"); }
};

// Polls until done holds; false when wait_ms passes first.
template <class F>
bool wait_until(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Rows on screen that hold the prompt's start: the line itself and any stale copy.
int prompt_rows(const std::vector<std::string>& rows) {
  int n = 0;
  for (const std::string& r : rows) n += r.rfind("Enter Percentile", 0) == 0;
  return n;
}

// The screen holds the line once, whole, from its first row to the cursor's.
bool line_shown_once(const tmux_run& t, const std::string& line) {
  std::vector<std::string> rows = t.rows();
  if (prompt_rows(rows) != 1) return false;
  size_t first = 0;
  while (rows[first].rfind("Enter Percentile", 0) != 0) ++first;
  std::string joined;
  for (size_t r = first; r < rows.size() && int(r) <= t.cursor_row(); ++r) joined += rows[r];
  while (joined.size() > line.size() && joined.back() == ' ') joined.pop_back();
  return joined == line;
}

// At any width, however narrow: the rows from the line's first on the screen
// to the cursor's hold the line (its end, when its start has scrolled off),
// and the row right above it is the dialogue's blank one, not a stale copy.
bool line_end_shown(const tmux_run& t, const std::string& line, int width) {
  std::vector<std::string> rows = t.rows();
  const int cursor = t.cursor_row(), line_rows = int(line.size() + width - 1) / width;
  if (cursor >= int(rows.size())) return false;
  const int first = cursor - line_rows + 1;
  std::string shown;
  for (int r = std::max(first, 0); r <= cursor; ++r) shown += (rows[r] + std::string(width, ' ')).substr(0, width);
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  const size_t from = size_t(std::max(-first, 0) * width);
  if (from >= line.size() || shown != line.substr(from)) return false;
  return first <= 0 || rows[first - 1].find_first_not_of(' ') == std::string::npos;
}

TEST(RewrapResize, NoStaleRowsAfterResizesWhileTyping) {
  struct resize_case {
    const char* name;
    int cols;                 // width at the start
    int typed;                // characters typed at the prompt
    std::vector<int> widths;  // the resizes, one after the other
  } cases[] = {
      {"narrower: the issue's reproducer", 30, 40, {20}},
      {"wider", 20, 40, {60}},
      {"ten resizes", 30, 40, {20, 25, 20, 25, 20, 33, 17, 40, 22, 20}},
      {"ten resizes at once", 30, 40, {20, 25, 20, 25, 20, 33, 17, 40, 22, 20}},
      {"a line that ends on the margin", 32, 40, {16, 32}},
      {"very narrow widths, then 80", 30, 10, {1, 2, 3, 5, 80}},
      {"very narrow widths, a long line", 30, 40, {5, 3, 2, 1, 30}},
  };
  ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0) << "tmux is installed by scripts/install-deps.sh";
  for (const resize_case& c : cases) {
    SCOPED_TRACE(c.name);
    tmux_run t;
    ASSERT_TRUE(t.start(c.cols, 15));
    ASSERT_TRUE(wait_until([&] { return t.rows().size() == 15 && prompt_rows(t.rows()) == 1; }))
        << t.dump();
    std::string typed;
    for (int k = 0; k < c.typed; ++k) typed += char('0' + (k + 1) % 10);
    t.run("send-keys -l " + typed);
    const std::string line = prompt + typed;
    ASSERT_TRUE(wait_until([&] { return line_shown_once(t, line); })) << t.dump();
    const bool at_once = std::string(c.name).find("at once") != std::string::npos;
    for (int w : c.widths) {
      t.run("resize-window -x " + std::to_string(w) + " -y 15");
      if (!at_once) {
        EXPECT_TRUE(wait_until([&] { return t.width() == w && line_end_shown(t, line, w); }))
            << "after the resize to " << w << "\n" << t.dump();
        // A row wide enough for the prompt's start shows no copy of it anywhere.
        if (w >= 16) {
          EXPECT_TRUE(line_shown_once(t, line)) << "after the resize to " << w << "\n" << t.dump();
        }
      }
    }
    EXPECT_TRUE(wait_until([&] { return line_shown_once(t, line); })) << t.dump();
    // What stood above the line is still there.
    EXPECT_NE(t.dump().find("HELP Menu..."), std::string::npos) << t.dump();
  }
}

}  // namespace
