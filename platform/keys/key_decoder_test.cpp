/*
 * Feeds literal bytes to the decoder and the ASCII table, and checks the status, key code and byte
 * count that come back. No terminal is involved. The tests share no state, so their order does not
 * matter.
 */
#include "platform/keys/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/keys/key_codes.h"

namespace {

TEST(KeyDecoder, UnfinishedSequencesWaitForMoreUnlessComplete) {
  const char* partial[] = {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;5", "\x1b[["};
  for (const char* p : partial) {
    std::string s = p;
    auto r = key_decode(reinterpret_cast<const uint8_t*>(s.data()), s.size(), false);
    EXPECT_EQ(r.status, key_decode_status::incomplete) << s.substr(1);
    r = key_decode(reinterpret_cast<const uint8_t*>(s.data()), s.size(), true);
    EXPECT_NE(r.status, key_decode_status::incomplete) << s.substr(1);
    EXPECT_EQ(r.used, s.size()) << s.substr(1);  // decided at once, taken whole
  }
  // Of the cut sequences above only the lone ESC becomes a key; the longer ones are skipped.
  auto r = key_decode(reinterpret_cast<const uint8_t*>("\x1b"), 1, true);
  EXPECT_EQ(r.status, key_decode_status::key);
  EXPECT_EQ(r.key, key_esc);
}

TEST(KeyDecoder, AsciiTableMatchesTheUsKeyboard) {
  EXPECT_EQ(key_from_ascii('1'), key_code(2, '1'));
  EXPECT_EQ(key_from_ascii('9'), key_code(10, '9'));
  EXPECT_EQ(key_from_ascii('h'), key_code(scan_h, 'h'));
  EXPECT_EQ(key_from_ascii(27), key_esc);
  EXPECT_EQ(key_from_ascii(' '), key_code(scan_space, ' '));
  // A shifted character has its key's scan code: index 10 in the row that starts at 30 gives 40.
  EXPECT_EQ(key_from_ascii('"'), key_code(40, '"'));
  EXPECT_EQ(key_from_ascii('|'), key_code(43, '|'));
  EXPECT_EQ(key_from_ascii(0xE9), key_code(0, 0xE9));
  // Scan code 0 would mean a character missing from the table's rows.
  for (int c = 0x20; c < 0x7F; ++c) EXPECT_NE(key_scan(key_from_ascii(uint8_t(c))), 0) << char(c);
}

// Keypad keys typed ahead of a line read become the characters they type.
TEST(KeyDecoder, KeypadCharactersForLineReads) {
  // In the first case 'r' - 'p' is 2, and the 5 after it stays unread.
  struct { std::string bytes; char want; size_t used; } cases[] = {
      {"\x1bOr5", '2', 3}, {"\x1bOM", '\n', 3}, {"\x1bOn", '.', 3}, {"\x1bOk", '+', 3},
      {"\x1bOP", 0, 0},  // F1 is no keypad key
      {"\x1b[A", 0, 0}, {"\x1bO", 0, 0}, {"2", 0, 0},
  };
  for (const auto& c : cases) {
    // keypad_char leaves used untouched when it returns 0, so it must start at 0.
    size_t used = 0;
    EXPECT_EQ(keypad_char(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &used), c.want)
        << c.bytes;
    EXPECT_EQ(used, c.used) << c.bytes;
  }
}

}  // namespace
