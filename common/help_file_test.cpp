/*
 * Runs the index reader and the topic lookup on small files that the tests write themselves. The
 * first tests call help_load_index directly and compare the global table with the expected pairs;
 * the later ones go through help_command and help_init. seen_screens gets a picture at each key
 * wait, so its size tells how often the code stopped for a key. Windows are checked in those
 * pictures, because they are closed again by the time the call returns.
 */
#include "common/help_file.h"

#include <climits>

#include "common/help_test_support.h"

namespace {
using namespace std::string_literals;

struct entry {
  std::string key;
  int32_t offset;
  bool operator==(const entry&) const = default;
};

// Copies the global table into comparable values, using the stored length so that a NUL inside a
// key is kept.
std::vector<entry> loaded() {
  std::vector<entry> out;
  for (int i = 0; i < topic_count; ++i)
    out.push_back({std::string(topic_table[i].topic_key, size_t(topic_table[i].key_length)), topic_table[i].topic_offset});
  return out;
}

using HelpIndexTest = HelpFilesTest;

TEST_F(HelpIndexTest, IndexLinesParse) {
  // 93 bytes with '%' and CR LF. The first read takes 79 as the key, the other 14 are read as the
  // offset line and give 0, and the "8" line after them is skipped because it does not start with
  // '%'.
  const std::string long_key = "%" + std::string(90, 'k') + "\r\n";
  struct { const char* name; std::string index; std::vector<entry> want; } cases[] = {
      {"pairs", "%a\r\n10\r\n%b\r\n20\r\n", {{"%a\r\n", 10}, {"%b\r\n", 20}}},
      {"remarks and blank lines between pairs", "remark\r\n\r\n%a\r\n5\r\nnote\r\n%b\r\n6\r\n",
       {{"%a\r\n", 5}, {"%b\r\n", 6}}},
      {"blanks, tabs and signs before digits", "%a\r\n \t+12\r\n%b\r\n\t-7x\r\n", {{"%a\r\n", 12}, {"%b\r\n", -7}}},
      {"a key line as offset line gives 0 and is no key", "%a\r\n%b\r\n%c\r\n3\r\n",
       {{"%a\r\n", 0}, {"%c\r\n", 3}}},
      {"a key line at the end of the file gets 0", "%a\r\n1\r\n%z\r\n", {{"%a\r\n", 1}, {"%z\r\n", 0}}},
      {"line ends are kept as read", "%a\n4\n", {{"%a\n", 4}}},
      {"offsets beyond 32 bits saturate", "%a\r\n99999999999\r\n%b\r\n-99999999999\r\n",
       {{"%a\r\n", INT32_MAX}, {"%b\r\n", INT32_MIN}}},
      {"keys longer than 24 characters are kept whole", "%abcdefghijklmnopqrstuvwxyz12\r\n7\r\n",
       {{"%abcdefghijklmnopqrstuvwxyz12\r\n", 7}}},
      {"a line longer than 79 is read as several", long_key + "8\r\n", {{long_key.substr(0, 79), 0}}},
      {"NUL bytes stay in the key", "%a\0b\r\n9\r\n"s, {{"%a\0b\r\n"s, 9}}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one file name and one table, so each also shows that help_load_index starts
    // again from zero topics.
    write("t.ndx", c.index);
    FILE* f = fopen("t.ndx", "rb");
    ASSERT_NE(f, nullptr);
    help_load_index(f);
    fclose(f);
    EXPECT_EQ(loaded(), c.want);
  }
}

TEST_F(HelpIndexTest, MoreThan255TopicsKeepTheFirst255) {
  std::string index;
  for (int i = 0; i < 300; ++i) index += "%t" + std::to_string(i) + "\r\n" + std::to_string(i) + "\r\n";
  write("t.ndx", index);
  FILE* f = fopen("t.ndx", "rb");
  help_load_index(f);
  fclose(f);
  ASSERT_EQ(topic_count, 255);
  // The last slot must still hold topic 254; the 45 pairs after it are read but must not overwrite
  // it.
  EXPECT_EQ((loaded()[254]), (entry{"%t254\r\n", 254}));
}

TEST_F(HelpIndexTest, CommandsByFirstCharacter) {
  // 36 is the character code of '$', returned whether or not the tables are prepared.
  EXPECT_EQ(help_command("$"), 36);
  EXPECT_EQ(help_command("$anything"), 36);
  EXPECT_EQ(help_command("base"), 0);  // tables not prepared yet
  // No screen was recorded, so the refused load returned before it could report a missing index
  // and wait for a key.
  EXPECT_TRUE(seen_screens.empty());
  EXPECT_EQ(help_command("@"), 1);
  EXPECT_TRUE(help_ready);
  write("t.ndx", "%a\r\n0\r\n");
  EXPECT_EQ(help_init("t"), 0);  // index but no help text file: topics stay loaded
  EXPECT_EQ(topic_count, 1);
  EXPECT_EQ(help_file, nullptr);
  write("t.hlp", "x\r\n*END*\r\n");
  EXPECT_EQ(help_init("t"), 1);
  EXPECT_NE(help_file, nullptr);
  EXPECT_TRUE(seen_screens.empty());
}

TEST_F(HelpIndexTest, MissingIndexAsksForAKeyAndLeavesNoTopics) {
  write("t.ndx", "%a\r\n0\r\n");
  write("t.hlp", "x\r\n*END*\r\n");
  // A working base is loaded first, so that the failed load below has topics and an open file to
  // drop.
  ASSERT_EQ(help_init("t"), 1);
  keys({any_key()});
  EXPECT_EQ(help_init("missing"), 0);
  ASSERT_EQ(seen_screens.size(), 1u);  // one key wait, after both messages
  EXPECT_EQ(topic_count, 0);
  EXPECT_EQ(help_file, nullptr);
  text_screen& s = seen_screens[0];
  std::string all;
  // All cells are joined into one string, so the search does not depend on where the messages
  // stand on the screen.
  for (auto& row : s.cells)
    for (auto& cell : row) all += char(cell.ch);
  EXPECT_NE(all.find("Can't find index file"), std::string::npos);
  EXPECT_NE(all.find("Press any key to continue..."), std::string::npos);
}

TEST_F(HelpIndexTest, ASecondLoadReadsTheChangedIndex) {
  write("t.ndx", "%a\r\n0\r\n");
  write("t.hlp", "x\r\n*END*\r\n");
  help_init("t");
  write("t.ndx", "%a\r\n0\r\n%b\r\n3\r\n");
  help_init("t");
  // Two entries, not three: the second load replaces the first instead of adding to it.
  EXPECT_EQ(loaded(), (std::vector<entry>{{"%a\r\n", 0}, {"%b\r\n", 3}}));
}

// The lookup: a found topic is paged, anything else gets the "Sorry" window.
TEST_F(HelpIndexTest, LookupMatchesWholeKeysOnly) {
  // Offset 14 is where "second" starts, after 7 bytes of "first" and 7 of "*END*", each with its
  // CR LF. The "%lf" key ends in LF alone and so differs from the key asked for with CR LF, and
  // "%Case" differs by one capital.
  write("t.ndx", "%one\r\n0\r\n%dup\r\n14\r\n%dup\r\n0\r\n%lf\n0\n%Case\r\n0\r\n");
  write("t.hlp", "first\r\n*END*\r\nsecond\r\n*END*\r\n");
  ASSERT_EQ(help_init("t"), 1);
  screen_clear();
  const text_screen clean = pc_screen;
  const char* end_prompt = " End of help, PgUp for previous screen, any other key to continue...";
  const char* press = " Press any key to continue...";
  // second_row counts from the first text row. A key with its own line end puts the prompt two
  // rows below the "Sorry" line, while "%one" without one puts it just one row below.
  struct { const char* key; int16_t result; const char* row0; int second_row; const char* second; } cases[] = {
      {"%one\r\n", 1, "first", 22, end_prompt},
      {"%dup\r\n", 1, "second", 22, end_prompt},  // the first of two equal keys
      {"%lf\r\n", 0, " Sorry... No info on %lf", 2, press},
      {"%case\r\n", 0, " Sorry... No info on %case", 2, press},
      {"%one", 0, " Sorry... No info on %one", 1, press},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    seen_screens.clear();
    keys({any_key()});
    EXPECT_EQ(help_command(c.key), c.result);
    ASSERT_EQ(seen_screens.size(), 1u);
    // screen_line reads pc_screen, so the recorded picture is put there for the checks, and the
    // clean screen is put back before the next key.
    pc_screen = seen_screens[0];
    EXPECT_EQ(pc_screen.cells[0][0].ch, 0xC9);
    EXPECT_EQ(pc_screen.cells[24][79].ch, 0xBC);
    EXPECT_EQ(pc_screen.cells[1][1].attr, 0x17);
    EXPECT_EQ(pc_screen.cursor_row, 25);  // hidden while the window is up
    EXPECT_EQ(screen_line(1, 1, 78), c.row0);
    EXPECT_EQ(screen_line(1 + c.second_row, 1, 78), c.second);
    pc_screen = clean;
  }
}

TEST_F(HelpIndexTest, LookupWithoutTablesOrWindowOrTextFile) {
  EXPECT_EQ(help_command("%a\r\n"), 0);  // not prepared: window opened and closed
  EXPECT_TRUE(seen_screens.empty());
  write("t.ndx", "%a\r\n0\r\n");
  help_init("t");  // no help text file
  keys({any_key()});
  EXPECT_EQ(help_command("%a\r\n"), 0);
  ASSERT_EQ(seen_screens.size(), 1u);
  pc_screen = seen_screens[0];
  EXPECT_EQ(screen_line(1, 1, 78), " Sorry... No info on %a");
  // An unknown topic also returns 0, so the result cannot show that no window was opened. The
  // absence of a key wait does: look_up leaves before the "Sorry" text when wn_popup gives no
  // handle.
  wn_set_limit(0);
  seen_screens.clear();
  EXPECT_EQ(help_command("%a\r\n"), 0);
  EXPECT_TRUE(seen_screens.empty());
}
}  // namespace
