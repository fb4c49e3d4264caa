/*
 * Drives the page viewer over small help texts and compares what stood on screen at its key waits.
 * view() does the set-up the viewer expects of its caller: an open help_file, an open help_window
 * and a help_cursor. It turns each captured screen into a pair of first row and prompt row, so a
 * list of pairs states both the paging order and whether the prompt announced the end. The viewer
 * closes the window but not the file.
 */
#include "common/help_view.h"

#include "common/help_test_support.h"

namespace {
using namespace std::string_literals;

const std::string more = " Esc to quit help, PgUp for previous screen, any other key to continue...";
const std::string end = " End of help, PgUp for previous screen, any other key to continue...";

// What one key wait showed: the page's interior rows 0 to 22.
struct page_seen {
  std::vector<std::string> rows;
};

class HelpViewTest : public HelpFilesTest {
 protected:
  // Pages the topic at the offset of the help text with the keys; returns the
  // interior row 0 and row 22 (the prompt) seen at every key wait.
  std::vector<std::pair<std::string, std::string>> view(const std::string& hlp, int32_t offset,
                                                        std::vector<uint16_t> k) {
    write("t.hlp", hlp);
    help_file = fopen("t.hlp", "rb");
    pc_screen.cursor_row = 12;
    pc_screen.cursor_col = 34;
    help_window = wn_popup(0, 0, 0, 78, 23, 0x17, 0x17);
    help_cursor = {25, 80};
    keys(k);
    help_view(offset);
    std::vector<std::pair<std::string, std::string>> out;
    // Every captured screen becomes a pair, so a caller that loops must clear seen_screens before
    // each call.
    for (const text_screen& s : seen_screens) {
      pc_screen = s;
      out.push_back({screen_line(1, 1, 78), screen_line(23, 1, 78)});
    }
    return out;
  }
};

using pages = std::vector<std::pair<std::string, std::string>>;

TEST_F(HelpViewTest, PagingForwardAndBack) {
  const std::string three = "p1\r\n.cp\r\np2\r\n.cp\r\np3\r\n*END*\r\n";
  const uint16_t esc = key_esc, pgup = pgup_key(), a = any_key();
  // In the first case page_depth goes 0, 1, 2, 1, 0, and PgUp at depth 0 leaves. In the marker
  // case .cp with LF alone is 4 bytes instead of 5, *END* with a blank is 8 instead of 7, and .CP
  // differs in case, so all three are plain lines.
  struct { const char* name; std::string hlp; std::vector<uint16_t> keys; pages want; } cases[] = {
      {"forward, forward, PgUp, PgUp, PgUp", three, {a, a, pgup, pgup, pgup},
       {{"p1", more}, {"p2", more}, {"p3", end}, {"p2", more}, {"p1", more}}},
      {"one page: PgUp ends", "only\r\n*END*\r\n", {pgup}, {{"only", end}}},
      {"one page: any key ends", "only\r\n*END*\r\n", {a}, {{"only", end}}},
      {"PgUp on the first page ends", three, {pgup}, {{"p1", more}}},
      {"Esc on a middle page ends", three, {a, esc}, {{"p1", more}, {"p2", more}}},
      {"any key on the last page ends", three, {a, a, a}, {{"p1", more}, {"p2", more}, {"p3", end}}},
      {"a topic without *END* runs on into the next", "t1\r\n.cp\r\nt2\r\n.cp\r\nn1\r\n*END*\r\n", {a, a, a},
       {{"t1", more}, {"t2", more}, {"n1", end}}},
      {"markers only with CR LF", "a\r\n.cp\n*END* \r\n.CP\r\n*END*\r\n", {a}, {{"a", end}}},
      {"the file ends inside a page", "x1\r\n.cp\r\nx2\r\nx3", {a, a, a}, {{"x1", more}, {"x2", end}}},
      {"CR inside a line is dropped", "ab\rcd\r\n*END*\r\n", {a}, {{"abcd", end}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_screens.clear();
    EXPECT_EQ(view(c.hlp, 0, c.keys), c.want);
    EXPECT_EQ(wn_open_count(), 0);
    EXPECT_EQ(pc_screen.cursor_row, 25);  // put back where the lookup hid it
    if (help_file) fclose(help_file);
    // help_read_page tests this pointer only for null, so it must not keep the address of a closed
    // stream.
    help_file = nullptr;
  }
}

TEST_F(HelpViewTest, OffsetsOutsideTheFileShowAnEmptyLastPage) {
  // -5 is refused before any seek. 1000 can be sought in a 10-byte file, but the first read there
  // returns length 0. Either way the page has no lines and help_end is set.
  struct { std::string hlp; int32_t offset; } cases[] = {
      {"a\r\n*END*\r\n", -5}, {"a\r\n*END*\r\n", 1000}, {"a\r\n*END*\r\n", INT32_MAX},
      {"", 0}, {"", 16}, {"", INT32_MAX},  // an empty help text file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    seen_screens.clear();
    EXPECT_EQ(view(c.hlp, c.offset, {any_key()}), (pages{{"", end}}));
    fclose(help_file);
    help_file = nullptr;
  }
}

TEST_F(HelpViewTest, LongLinesAndLongPages) {
  // A 100-character line: 78 of its first 79, then its last 21.
  std::string line(100, ' ');
  for (size_t i = 0; i < line.size(); ++i) line[i] = char('A' + i % 26);
  std::string page;
  for (int i = 1; i <= 30; ++i) page += (i == 23 ? "r23-" + std::string(74, 'z') : "row" + std::to_string(i)) + "\r\n";
  std::string hlp = line + "\r\n.cp\r\n" + page + ".cp\r\nafter\r\n*END*\r\n";
  view(hlp, 0, {any_key(), any_key(), any_key()});
  ASSERT_EQ(seen_screens.size(), 3u);
  pc_screen = seen_screens[0];
  EXPECT_EQ(screen_text(1, 1, 78), line.substr(0, 78));
  EXPECT_EQ(pc_screen.cells[1][79].ch, 0xBA);  // the window cut the 79th
  // One read takes at most 79 characters of a line: index 78 is lost at the frame, and the next
  // row starts at index 79 with the 21 that remain.
  EXPECT_EQ(screen_line(2, 1, 78), line.substr(79));
  pc_screen = seen_screens[1];
  EXPECT_EQ(screen_line(22, 1, 78), "row22");
  // Line 23 sits on row 22 under the prompt; what the prompt leaves shows.
  EXPECT_EQ(screen_text(23, 1, 78), more + std::string(78 - more.size(), 'z'));
  // The prompt is 73 characters long, so its colour ends at column 73 and the last 5 cells keep
  // the window's.
  EXPECT_EQ(pc_screen.cells[23][1].attr, 0x10);
  EXPECT_EQ(pc_screen.cells[23][78].attr, 0x17);
  EXPECT_EQ(pc_screen.cells[24][1].ch, 0xCD);  // lines 24 on are not shown
  pc_screen = seen_screens[2];  // the page after 30 lines starts right after its marker
  EXPECT_EQ(screen_line(1, 1, 78), "after");
  EXPECT_EQ(screen_line(2, 1, 78), "");
}

TEST_F(HelpViewTest, ControlBytesStayCellsAndNulShowsBlank) {
  // The s suffix keeps the bytes after the embedded NUL; a plain literal would end the text at a.
  view("a\0b\x01\x1b[2Jc\r\n*END*\r\n"s, 0, {any_key()});
  ASSERT_EQ(seen_screens.size(), 1u);
  pc_screen = seen_screens[0];
  EXPECT_EQ(screen_line(1, 1, 78), "a b\x01\x1b[2Jc");
}

TEST_F(HelpViewTest, TopicOfMoreThan255PagesEndsAfterThe255th) {
  std::string hlp;
  for (int i = 1; i <= 300; ++i) hlp += "page" + std::to_string(i) + "\r\n.cp\r\n";
  hlp += "last\r\n*END*\r\n";
  std::vector<uint16_t> k(300, any_key());
  pages seen = view(hlp, 0, k);
  // Page 255 sits at page_depth 254, and 254 + 1 reaches help_max_pages, so its key ends the topic
  // although more pages follow. TearDown drops the 45 unread keys.
  ASSERT_EQ(seen.size(), 255u);
  EXPECT_EQ(seen.back().first, "page255");
}

TEST_F(HelpViewTest, ReadPageKeepsAtMost25LinesAndSetsTheEnd) {
  std::string hlp;
  for (int i = 0; i < 40; ++i) hlp += "l" + std::to_string(i) + "\r\n";
  hlp += "*END*\r\n";
  write("t.hlp", hlp);
  help_file = fopen("t.hlp", "rb");
  EXPECT_EQ(help_read_page(0), 25);
  EXPECT_TRUE(help_end);
  EXPECT_STREQ(page_lines[24], "l24");
  // The 15 surplus lines were read too, up to and including the end marker, so the position is the
  // end of the file.
  EXPECT_EQ(ftell(help_file), long(hlp.size()));
}
}  // namespace
