// The replay log: the screen it draws on a fresh terminal is the screen the
// whole output drew, for the kinds of output the programs write.
#include "classroom/session_replay.h"

#include <gtest/gtest.h>

#include "support/vterm_screen.h"

namespace {
// The 25 rows match replay_log's default rows, the number of lines a trim must leave in the normal
// log.
vt_snapshot screen_of(const std::string& bytes) {
  vterm_screen vt;
  vts_open(vt, 25, 80);
  vts_feed(vt, bytes);
  return vts_snapshot(vt);
}

std::string dump_of(const std::string& bytes) {
  vterm_screen vt;
  vts_open(vt, 25, 80);
  vts_feed(vt, bytes);
  return vts_dump(vt);
}

std::string lines(int count, const std::string& tag) {
  std::string out;
  for (int i = 0; i < count; ++i) out += tag + " line " + std::to_string(i) + "\r\n";
  return out;
}

// A full-screen view as the kit paints it: colour, home, clear, then text at places.
std::string full_screen(const std::string& text, int colour) {
  // The home directly before the clear is what the scanner takes as a full clear, where the log is
  // cut. The colour comes earlier, so it reaches the new base: 44 gives "\x1b[0;44m", and the
  // replayed clear fills with the same background.
  return "\x1b[0;" + std::to_string(colour) + "m\x1b[H\x1b[2J\x1b[0m\x1b[5;10H\x1b[1;33;44m" + text + "\x1b[0m";
}

const std::string enter = "\x1b[?1049h\x1b[?25l";
const std::string leave = "\x1b[0m\x1b[?25h\x1b[?1049l";

// The small cap forces trimming: 400 lines of 10 to 12 bytes make 4690 bytes against 1024, so the
// front is dropped more than once.
const struct {
  const char* what;
  std::string output;
  size_t cap;
} cases[] = {
    {"dialogue lines beyond a screen", lines(60, "a") + "Enter Sample Size: 59", 512 * 1024},
    {"colours and a cursor move", "\x1b[31mred\x1b[1m bold\x1b[22;42m green bg\x1b[0m\r\n\x1b[3;7Hthere\x1b[38;5;200mpink", 512 * 1024},
    {"the full-screen view shows", lines(10, "b") + enter + full_screen("HELP  INDEX", 44), 512 * 1024},
    {"painted again over a clear", lines(3, "c") + enter + full_screen("first", 44) + full_screen("second", 41) +
                                     "\x1b[7;1Hmore", 512 * 1024},
    {"left again", lines(5, "d") + enter + full_screen("gone", 44) + leave + "after\r\n", 512 * 1024},
    {"the cursor hidden on the normal screen", lines(2, "e") + enter + full_screen("x", 40) + leave + "\x1b[?25lhid",
     512 * 1024},
    {"a scroll region", "\x1b[2;10r" + lines(30, "f") + "\x1b[r", 512 * 1024},
    {"the normal log over its cap", lines(400, "g") + "\x1b[32mlast\x1b[0m", 1024},
    {"a reset", lines(5, "h") + "\x1b" "c" + lines(2, "i"), 512 * 1024},
    {"a sequence cut at the end", lines(2, "j") + "\x1b[3", 512 * 1024},
    {"a string passed whole", "\x1bPq#0;2;0;0;0#0~~~~-\x1b\\" + lines(2, "k"), 512 * 1024},
};

TEST(ClassroomReplay, DrawsTheScreenTheWholeOutputDrew) {
  for (const auto& c : cases) {
    // Chunks of 1 split every escape sequence between calls, which tests the state carried in
    // log.scan; 4096 takes all but the 400-line case in one call.
    for (size_t chunk : {size_t(1), size_t(7), size_t(4096)}) {
      replay_log log;
      log.cap = c.cap;
      for (size_t at = 0; at < c.output.size(); at += chunk) replay_take(log, std::string_view(c.output).substr(at, chunk));
      const std::string replay = replay_bytes(log);
      EXPECT_EQ(screen_of(replay), screen_of(c.output))
          << c.what << " in chunks of " << chunk << "\n" << vts_diff(screen_of(replay), screen_of(c.output)) << "\nwhole:\n" << dump_of(c.output) << "replayed:\n" << dump_of(replay);
      // Each screen's body may reach the cap; the extra 4096 leaves room for the two bases.
      EXPECT_LE(replay_size(log), 2 * c.cap + 4096) << c.what;
    }
  }
}

TEST(ClassroomReplay, StaysBoundedAndAsksForARepaintWhenTheFullScreenViewOverflows) {
  replay_log log;
  log.cap = 4096;
  replay_take(log, enter + full_screen("start", 44));
  // Each update is 16 to 18 bytes, 7090 in all, so the 4096-byte alternate log overflows; its body
  // is then emptied and later output is not stored.
  for (int i = 0; i < 400; ++i) replay_take(log, "\x1b[3;3Hchanging " + std::to_string(i));
  EXPECT_TRUE(log.repaint_wanted);
  EXPECT_LE(replay_size(log), 2 * log.cap);
  // The repaint begins with a clear: from there the screen is exact again.
  const std::string repaint = full_screen("repainted", 44);
  // While output is being dropped the scanner still follows it, so the colour sent before the
  // clear is in the base when logging starts again.
  replay_take(log, repaint);
  EXPECT_EQ(screen_of(replay_bytes(log)), screen_of(enter + repaint));
}
}  // namespace
