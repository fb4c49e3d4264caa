// The terminal's answers to the graphics queries, arriving read by read with
// typed keys around them: what is found, and the keys left in their order.
#include "platform/show/graphics_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/input.h"

namespace {

// The 31 is graphics_probe_id written out: graphics_probe_take sets kitty only for an answer whose
// keys hold i=31, so the two must change together.
constexpr const char* kitty_ok = "\x1b_Gi=31;OK\x1b\\";
// The message after the semicolon does not begin with OK, so kitty stays false, yet the answer is
// still removed from the input.
constexpr const char* kitty_error = "\x1b_Gi=31;ENOTSUPPORTED:no graphics\x1b\\";

// Needs no terminal: input_feed puts the bytes straight into the shared input buffer and
// graphics_probe_take is called on it directly.
TEST(GraphicsProbe, AnswersReadByReadWithTypedKeys) {
  struct probe_case {
    const char* name;
    std::vector<std::string> reads;  // bytes of each read, in order
    bool kitty, sixel, da1;
    // Compared byte for byte. In the case with keys all round, a, b, Esc [ A, c and d stay while
    // both answers between them are cut out, giving "ab", Esc [ A, "cd".
    std::string keys;                // what stays in the input
  } cases[] = {
      {"kitty OK", {std::string(kitty_ok) + "\x1b[?62;22c"}, true, false, true, ""},
      {"sixel only", {"\x1b[?63;1;2;4;6;9c"}, false, true, true, ""},
      {"both", {kitty_ok, "\x1b[?62;4;22c"}, true, true, true, ""},
      {"neither (tmux)", {"\x1b[?1;2c"}, false, false, true, ""},
      {"kitty refuses", {std::string(kitty_error) + "\x1b[?62;4c"}, false, true, true, ""},
      {"4 only as part of another number", {"\x1b[?64;14;24c"}, false, false, true, ""},
      {"missing", {}, false, false, false, ""},
      {"kitty answers, DA1 still to come", {kitty_ok}, true, false, false, ""},
      {"split across reads", {"\x1b_Gi=3", "1;O", "K\x1b", "\\\x1b[?6", "2;4", "c"}, true, true, true, ""},
      {"keys before, between and after",
       {"a", std::string(kitty_ok) + "b\x1b[A", "c\x1b[?62;4c", "d"}, true, true, true, "ab\x1b[Acd"},
      {"a key typed inside the wait for the rest", {"\x1b[?6", "x"}, false, false, false, "\x1b[?6x"},
      {"another image's answer is no key", {"\x1b_Gi=5;OK\x1b\\\x1b[?1;2c"}, false, false, true, ""},
      {"a lone Esc typed", {"\x1b"}, false, false, false, "\x1b"},
  };
  for (const probe_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is global, so what one case leaves, such as the lone Esc, would otherwise run
    // into the next.
    input_reset();
    // One set of answers lasts through all reads of a case, since kitty and DA1 may be found in
    // different calls.
    graphics_answers a;
    for (const std::string& r : c.reads) {
      input_feed(r.data(), r.size());
      // Called after every read, so a cut answer must stay whole in the buffer until its end
      // comes. In the split case the third read ends on the Esc of the terminator, and kitty is
      // set only once the backslash arrives.
      graphics_probe_take(a);
    }
    EXPECT_EQ(a.kitty, c.kitty);
    EXPECT_EQ(a.sixel, c.sixel);
    EXPECT_EQ(a.da1, c.da1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(input_bytes()), input_pending()), c.keys);
  }
  // Also clears the mark input_feed sets, which makes input_is_terminal return false.
  input_reset();
}

TEST(GraphicsProbe, BytesTypedBeforeTheQueryAreNeverTakenAsAnswers) {
  input_reset();
  // Lists 4, so sixel would turn true if these bytes were parsed.
  std::string typed = "\x1b[?62;4c";  // looks like an answer, but came before the question
  input_feed(typed.data(), typed.size());
  graphics_answers a;
  // Must be set before the answer is fed: the offset is 8 here, and scanning starts at the Esc of
  // the second sequence.
  a.from = input_pending();
  input_feed("\x1b[?1;2c", 7);
  graphics_probe_take(a);
  EXPECT_TRUE(a.da1);
  EXPECT_FALSE(a.sixel);
  // The real answer was removed from behind the typed bytes, which keep their place.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(input_bytes()), input_pending()), typed);
  input_reset();
}

}  // namespace

namespace {

// Either flag rules the question out whatever TERM says, and a missing TERM alone does not.
TEST(GraphicsProbe, KittyAskedOutsideTmuxScreenAndTheLinuxConsole) {
  struct where_case {
    const char* term;
    bool tmux, screen, asked;
  } cases[] = {{"xterm-kitty", false, false, true}, {"xterm-256color", false, false, true}, {nullptr, false, false, true},
               {"tmux-256color", false, false, false}, {"screen-256color", false, false, false},
               {"xterm-256color", true, false, false}, {"xterm", false, true, false}, {"linux", false, false, false}};
  for (const where_case& c : cases)
    EXPECT_EQ(graphics_probe_kitty_wanted(c.term, c.tmux, c.screen), c.asked)
        << (c.term ? c.term : "no TERM") << " tmux " << c.tmux << " screen " << c.screen;
}

// TERM is matched by its first five characters, so linux-16color counts as the console, while a
// null TERM leaves the choice to utf8.
TEST(GraphicsProbe, BrailleInUtf8OffTheLinuxConsole) {
  struct { const char* term; bool utf8, braille; } const cases[] = {
      {"xterm-256color", true, true}, {nullptr, true, true},         {"xterm-256color", false, false},
      {"linux", true, false},         {"linux-16color", true, false}, {"linux", false, false}};
  for (const auto& c : cases)
    EXPECT_EQ(graphics_braille_wanted(c.term, c.utf8), c.braille) << (c.term ? c.term : "no TERM") << " " << c.utf8;
}

}  // namespace
