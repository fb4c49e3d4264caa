// Key reads from a stream of bytes: the keys each gives through read_key, the
// keys pushed by tests, and the end of input.
#include "platform/kit/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The second argument is the character a key gives; these keys give none, so it is 0 and the scan
// code alone tells them apart.
constexpr uint16_t key_home = key_code(71, 0), key_end = key_code(79, 0), key_ins = key_code(82, 0);
constexpr uint16_t key_up = key_code(scan_up, 0), key_down = key_code(scan_down, 0);
constexpr uint16_t key_left = key_code(scan_left, 0), key_right = key_code(scan_right, 0);

// Every key that a stream of bytes gives, through read_key, up to end of input.
std::vector<uint16_t> keys_of(const std::string& bytes) {
  // Queued keys, a paste state or bytes left by an earlier test would otherwise mix with this
  // stream, since read_key takes queued keys before any bytes.
  kbd_reset();
  kbd_feed_input(bytes.data(), bytes.size());
  std::vector<uint16_t> keys;
  // The bound ends the loop even if the end of input is never reported; a case expecting more than
  // 64 keys would be cut short.
  for (int guard = 0; guard < 64; ++guard) {
    uint16_t k = read_key();
    // The flag, not the key, ends the list, because a typed Esc has the same code: "5\x1b" gives
    // the 5 and a real Esc, and only the next Esc is the end's and left out.
    if (kbd_key_was_end()) break;
    keys.push_back(k);
  }
  kbd_reset();
  return keys;
}

// One row of the table: keys is the whole expected list in order, without the Esc that stands for
// the end of input.
struct stream_case {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> keys;
};

// Fed bytes are decoded like a pipe's, so the terminal-only steps of read_key stay out: "\r\n" is
// two Enters here, and the paste mark "\x1b[200~" is dropped like any unknown sequence. As the
// input's end is already known, a lone Esc or a cut sequence is settled without the wait for more
// bytes.
TEST(KeyDecoder, ByteStreamsGiveThePcKeyCodes) {
  const stream_case cases[] = {
      {"letters by their key", "aAqpPlzmH", {key_code(30, 'a'), key_code(30, 'A'), key_code(16, 'q'),
                                             key_code(25, 'p'), key_code(25, 'P'), key_code(38, 'l'),
                                             key_code(44, 'z'), key_code(50, 'm'), key_code(35, 'H')}},
      {"digits", "1907", {key_code(2, '1'), key_code(10, '9'), key_code(11, '0'), key_code(8, '7')}},
      {"shifted symbols share the key", "!(.>/?", {key_code(2, '!'), key_code(10, '('), key_code(52, '.'),
                                                   key_code(52, '>'), key_code(53, '/'), key_code(53, '?')}},
      {"enter as CR or LF", "\r\n", {key_enter, key_enter}},
      {"backspace both ways", std::string("\x7f\b"), {key_code(scan_backspace, 8), key_code(scan_backspace, 8)}},
      {"tab, space", "\t ", {key_code(scan_tab, 9), key_code(scan_space, ' ')}},
      {"control letters", "\x03\x01", {key_code(46, 3), key_code(30, 1)}},
      {"F1 in every form", "\x1bOP\x1b[11~\x1b[[A\x1b[P\x1b[1P\x1b[1;2P",
       {key_f1, key_f1, key_f1, key_f1, key_f1, key_f1}},
      {"cursor keys, both forms, with modifiers", "\x1b[A\x1bOB\x1b[1;5C\x1b[D\x1bOA",
       {key_up, key_down, key_right, key_left, key_up}},
      {"editing keys", "\x1b[5~\x1b[6~\x1b[3~\x1b[2~\x1b[H\x1b[F\x1b[1~\x1b[4~",
       {key_code(scan_pgup, 0), key_code(scan_pgdn, 0), key_code(scan_del, 0), key_ins, key_home, key_end,
        key_home, key_end}},
      {"other function keys", "\x1b[12~\x1bOS\x1b[21~\x1b[24~\x1b[[E",
       {key_code(scan_f2, 0), key_code(62, 0), key_code(68, 0), key_code(134, 0), key_code(63, 0)}},
      {"keypad in application mode", "\x1bOr\x1bOx\x1bOn", {key_code(80, '2'), key_code(72, '8'), key_code(83, '.')}},
      {"cursor reports on the top row are no F3; a modified F3 is", "\x1b[1;1Ra\x1b[1;40Rb\x1b[1;5R",
       {key_code(30, 'a'), key_code(48, 'b'), key_code(61, 0)}},
      {"unknown sequences vanish whole", "\x1b[99~x\x1b[?62;4cq\x1b[200~y\x1bOzw",
       {key_code(45, 'x'), key_code(16, 'q'), key_code(21, 'y'), key_code(17, 'w')}},
      {"Esc before a byte that starts no sequence", "\x1bx\x1b\x1b[A",
       {key_esc, key_code(45, 'x'), key_esc, key_up}},
      {"lone Esc at the end", "5\x1b", {key_code(6, '5'), key_esc}},
      {"a late graphics answer vanishes whole", "a\x1b_Gi=31;OK\x1b\\b", {key_code(30, 'a'), key_code(48, 'b')}},
      {"Esc and underscore typed", "\x1b_x", {key_esc, key_code(12, '_'), key_code(45, 'x')}},
      {"sequence cut by the end", "7\x1b[1;", {key_code(8, '7')}},
      {"sequence broken by a control byte", "\x1b[1\x01", {key_code(30, 1)}},
      {"bytes of UTF-8 pass as characters", "\xc3\xa9", {key_code(0, 0xC3), key_code(0, 0xA9)}},
  };
  // The name tells which row failed, and the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, EndOfInputGivesEscEveryTimeAndQueuedKeysComeFirst) {
  kbd_reset();
  kbd_feed_input("a", 1);
  const uint16_t queued[] = {key_f1, key_enter};
  // Pushed after the byte was fed, yet read before it: the queue goes first whatever the order of
  // the calls.
  kbd_push_keys(queued, 2);
  EXPECT_EQ(read_key(), key_f1);
  EXPECT_EQ(read_key(), key_enter);
  EXPECT_EQ(read_key(), key_code(30, 'a'));
  EXPECT_FALSE(kbd_key_was_end());
  // The end is not used up by reading it: each read_key clears the flag and sets it again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read_key(), key_esc);
    EXPECT_TRUE(kbd_key_was_end());
  }
  kbd_reset();
}

}  // namespace
