#include "platform/keys/line_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct edit_case {
  const char* name;
  std::string typed;   // bytes that arrive
  std::string answer;  // what the answer holds
  std::string echo;    // what goes to the terminal
  ledit_status status;
  size_t used;  // bytes taken; npos: all
};

struct edit_result {
  std::string answer, echo;
  ledit_status status;
  size_t used;
};

edit_result run(const ledit_setup& setup, const std::string& prefix, const std::string& typed, size_t first_key = 0) {
  ledit_line line;
  ledit_begin(line, setup, prefix.data(), prefix.size(), first_key);
  edit_result r;
  r.status = ledit_take(line, reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), true, &r.used, &r.echo);
  r.answer = line.answer;
  return r;
}

void check(const ledit_setup& setup, const std::string& prefix, const edit_case& c, size_t first_key = 0) {
  SCOPED_TRACE(c.name);
  edit_result r = run(setup, prefix, c.typed, first_key);
  EXPECT_EQ(r.answer, c.answer);
  EXPECT_EQ(r.echo, c.echo);
  EXPECT_EQ(int(r.status), int(c.status));
  EXPECT_EQ(r.used, c.used == std::string::npos ? c.typed.size() : c.used);
}

constexpr size_t all = std::string::npos;
const std::string bs = "\b \b";
const ledit_setup wide_utf8 = {80, true, true, 99, 0x7F, false};

// After the prompt and the first key "4", on an 80-column UTF-8 terminal.
TEST(LineEdit, EditsTypedTypedAheadAndPastedTextAlike) {
  const edit_case cases[] = {
      {"typed", "23\n", "23\n", "23\n", ledit_status::line_end, all},
      {"bytes after the line's end are left", "5\n6\n", "5\n", "5\n", ledit_status::line_end, 2},
      {"waits for more", "12", "12", "12", ledit_status::more, all},
      {"Backspace over text typed ahead", "123\x7f\n", "12\n", "123" + bs + "\n", ledit_status::line_end, all},
      {"BS erases too", "12\b3\r", "13\n", "12" + bs + "3\n", ledit_status::line_end, all},
      {"the first key cannot be erased", "\x7f\x7f" "5\x7f\x7f" "6\n", "6\n", "5" + bs + "6\n", ledit_status::line_end,
       all},
      {"Ctrl-U erases back to the first key", "12 34\x15" "7\n", "7\n", "12 34" + bs + bs + bs + bs + bs + "7\n",
       ledit_status::line_end, all},
      {"Ctrl-W erases the last word and the blanks after it", "12 34  \x17\n", "12 \n",
       "12 34  " + bs + bs + bs + bs + "\n", ledit_status::line_end, all},
      {"keys with escape sequences do nothing",
       "1\x1bOP\x1b[11~\x1b[A\x1b[D\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[1;5C\x1b[2~\x1b[3~\x1b[15~\x1b[Z" "2\x1b[[A\n",
       "12\n", "12\n", ledit_status::line_end, all},
      {"a lone Esc does nothing, Alt-x types x", "\x1b" "5\x1bx\n", "5x\n", "5x\n", ledit_status::line_end, all},
      {"keypad keys typed ahead in key mode", "\x1bOr\x1bOn\x1bOM", "2.\n", "2.\n", ledit_status::line_end, all},
      {"other control bytes do nothing", "\x01\x02\x07\x1f" "5\n", "5\n", "5\n", ledit_status::line_end, all},
      {"a tab is stored and shown as spaces", "\t5\n", "\t5\n", "    5\n", ledit_status::line_end, all},
      {"Ctrl-D on a non-empty answer does nothing", "5\x04\n", "5\n", "5\n", ledit_status::line_end, all},
      {"Ctrl-D on an empty answer ends the input", "\x04" "9\n", "", "", ledit_status::input_end, 1},
      {"a bracketed paste is typed text; its control bytes edit nothing",
       "\x1b[200~1\x7f\x15\x1b" "2\x1b[201~\x7f\n", "1\n", "12" + bs + "\n", ledit_status::line_end, all},
      {"a pasted line break ends the answer, the rest waits", "\x1b[200~12\n34\n\x1b[201~", "12\n", "12\n",
       ledit_status::line_end, 9},
      {"a CR LF is one line break, pasted or typed ahead", "\x1b[200~12\r\n34\r\n\x1b[201~", "12\n", "12\n",
       ledit_status::line_end, 10},
      {"a CR LF typed ahead", "5\r\n6\r\n", "5\n", "5\n", ledit_status::line_end, 3},
      {"keys after a paste edit again", "\x1b[200~ab\x1b[201~\x17" "3\n", "3\n", "ab" + bs + bs + "3\n",
       ledit_status::line_end, all},
      {"wide character, erased whole", "\xe4\xb8\xad\x7f" "5\n", "5\n", "\xe4\xb8\xad\b\b  \b\b" "5\n",
       ledit_status::line_end, all},
      {"combining mark goes with its letter", "e\xcc\x81\x7f" "5\n", "5\n", "e\xcc\x81" + bs + "5\n",
       ledit_status::line_end, all},
      {"invalid UTF-8 is kept as typed, shown as U+FFFD", "\xff\xc3(\n", "\xff\xc3(\n",
       "\xef\xbf\xbd\xef\xbf\xbd(\n", ledit_status::line_end, all},
      {"an invalid byte is erased whole", "\x80\x7f" "5\n", "5\n", "\xef\xbf\xbd" + bs + "5\n",
       ledit_status::line_end, all},
  };
  for (const edit_case& c : cases) check(wide_utf8, "P: 4", c);
}

// A printable first key begins the answer: Backspace, Ctrl-U and Ctrl-W erase
// it like any character, and once the answer is empty again the line read
// stops there, leaving the next bytes for a first-key read.
TEST(LineEdit, ThePrintableFirstKeyIsErasedLikeTheRest) {
  struct first_case {
    std::string prefix;  // the prompt and the first key
    edit_case c;
  };
  const first_case cases[] = {
      {"P: 7", {"Backspace, then 9 3", "\x7f" "93\n", "", bs, ledit_status::emptied, 1}},
      {"P: 9", {"99 and Ctrl-U, then 5", "99\x15" "5\n", "", "99" + bs + bs + bs, ledit_status::emptied, 3}},
      {"P: 4", {"77 and Ctrl-W, then 2", "77\x17" "2\n", "", "77" + bs + bs + bs, ledit_status::emptied, 3}},
      {"P: 4", {"Ctrl-W after a blank keeps the word before it", "2 77\x17\n", "42 \n", "2 77" + bs + bs + "\n",
                ledit_status::line_end, all}},
      {"P: 7", {"erasing what follows keeps it", "3\x7f\n", "7\n", "3" + bs + "\n", ledit_status::line_end, all}},
      {"P: 7", {"Ctrl-D with nothing after it ends the input", "\x04", "7", "", ledit_status::input_end, all}},
      {"P: \xc3", {"a character finished by the bytes after it is erased whole", "\xa9\x7f" "5",
                   "", "\xa9" + bs, ledit_status::emptied, 2}},
  };
  for (const first_case& f : cases) check(wide_utf8, f.prefix, f.c, 1);
  // The first key is in the answer from the start, and the limit counts it.
  ledit_line line;
  ledit_begin(line, wide_utf8, "P: 7", 4, 1);
  EXPECT_EQ(line.answer, "7");
  check(wide_utf8, "P: 7",
        {"the limit counts the first key", std::string(120, 'b'), "7" + std::string(98, 'b'), std::string(98, 'b'),
         ledit_status::full, 98},
        1);
}

// An escape sequence or a character cut off at the end waits for the rest; once
// no more is coming it is decided: an unknown sequence is dropped, a broken
// character kept as its bytes.
TEST(LineEdit, UnfinishedInputWaitsUnlessComplete) {
  // A paste mark's beginning, a lone ESC too, is told apart: its rest may come late.
  struct { const char* name; std::string typed; std::string answer_complete; ledit_status waits; } cases[] = {
      {"escape sequence", "7\x1b[1", "7", ledit_status::unfinished},
      {"UTF-8 character", "7\xe4\xb8", "7\xe4\xb8", ledit_status::unfinished},
      {"paste marker", "7\x1b[20", "7", ledit_status::mark_unfinished},
      {"a lone ESC", "7\x1b", "7", ledit_status::mark_unfinished},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool complete : {false, true}) {
      ledit_line line;
      ledit_begin(line, wide_utf8, "P: 4", 4);
      size_t used = 0;
      std::string echo;
      ledit_status st = ledit_take(line, reinterpret_cast<const uint8_t*>(c.typed.data()), c.typed.size(),
                                   complete, &used, &echo);
      EXPECT_EQ(int(st), int(complete ? ledit_status::more : c.waits));
      EXPECT_EQ(used, complete ? c.typed.size() : 1);
      EXPECT_EQ(line.answer, complete ? c.answer_complete : "7");
    }
  }
  // A pasted CR at the end waits for a LF that may belong to it.
  ledit_line line;
  ledit_begin(line, wide_utf8, "P: 4", 4);
  const std::string typed = "\x1b[200~7\r";
  size_t used = 0;
  std::string echo;
  EXPECT_EQ(int(ledit_take(line, reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), false, &used, &echo)),
            int(ledit_status::unfinished));
  EXPECT_EQ(used, typed.size() - 1);
  EXPECT_EQ(line.answer, "7");
}

// The answer's limit: 99 bytes after the first key; nothing past it is taken,
// and a character is never cut.
TEST(LineEdit, StopsAtTheLimitAndLeavesTheRest) {
  const edit_case cases[] = {
      {"a long line is cut", std::string(120, 'b') + "\n", std::string(99, 'b'), std::string(99, 'b'),
       ledit_status::full, 99},
      {"98 characters and Enter fit with the line feed", std::string(98, 'c') + "\n", std::string(98, 'c') + "\n",
       std::string(98, 'c') + "\n", ledit_status::line_end, all},
      {"99 characters leave Enter for the next read", std::string(99, 'c') + "\n", std::string(99, 'c'),
       std::string(99, 'c'), ledit_status::full, 99},
      {"erased characters make room", std::string(99, 'd') + "\x7f", std::string(99, 'd'), std::string(99, 'd'),
       ledit_status::full, 99},
      {"a character that does not fit is left whole", std::string(98, 'a') + "\xc3\xa9", std::string(98, 'a'),
       std::string(98, 'a'), ledit_status::full, 98},
  };
  for (const edit_case& c : cases) check(wide_utf8, "P: 4", c);
}

// Lines longer than the terminal's row: Backspace crosses back over the
// margin with cursor movements; without them it is BS-space-BS.
TEST(LineEdit, ErasesAcrossTheRightMargin) {
  const ledit_setup narrow = {10, true, true, 99, 0x7F, false};
  const ledit_setup dumb = {10, true, false, 99, 0x7F, false};
  // "Prompt: 4" takes 9 of the 10 columns.
  check(narrow, "Prompt: 4",
        {"the wrap is pending again after erasing the next row's first character", "ab\x7f\x7f\n", "\n",
         "ab" + bs + "\x1b[A\x1b[10Ga" + "\x1b[10G \x1b[10G" + "\n", ledit_status::line_end, all});
  check(narrow, "Prompt: 4",
        {"a wide character that did not fit left the last column blank", "\xe4\xb8\xad\x7f\n", "\n",
         "\xe4\xb8\xad\b\b  \b\b\x1b[A\x1b[10G\n", ledit_status::line_end, all});
  const ledit_setup ascii = {10, false, true, 99, 0x7F, true};
  check(ascii, "Prompt: 4",
        {"a UTF-8 character in the C locale is one '?', erased whole", "\xc3\xa9\x7f\x7f\n", "\n",
         "?\x1b[10G \x1b[10G\n", ledit_status::line_end, all});
  check(ascii, "Prompt: 4",
        {"bytes that are no UTF-8 take a column each", "\xff\xc3" "5\x7f\n", "\xff\xc3\n", "??5" + bs + "\n",
         ledit_status::line_end, all});
  check(dumb, "Prompt: 4", {"no cursor movement on a dumb terminal", "ab\x7f\x7f\n", "\n", "ab" + bs + bs + "\n",
                            ledit_status::line_end, all});
}

// The first key's own character: continuation bytes typed after its first
// byte belong to it and cannot be erased.
TEST(LineEdit, FirstKeyCharacterIsFinishedAndKept) {
  ledit_line line;
  ledit_begin(line, wide_utf8, "P: \xc3", 4);
  std::string typed = "\xa9" "5\x7f\x7f\x7f\n";
  size_t used = 0;
  std::string echo;
  ledit_take(line, reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), true, &used, &echo);
  EXPECT_EQ(line.answer, "\xa9\n");
  EXPECT_EQ(echo, "\xa9" "5" + bs + "\n");
}

// The held rest of a line cut before, taken after the next answer's first key
// "3": its editing keys erase within the rest and stop at its start; keys typed
// after it edit the whole answer again.
TEST(LineEdit, AHeldRestIsEditedOnItsOwn) {
  struct rest_case {
    const char* name;
    std::string rest, typed;  // the held rest, then keys typed after it
    std::string answer, echo;
    ledit_status status;
  } cases[] = {
      {"Backspaces past the rest's start", "  \x7f\x7f\x7f\r", "", "3\n", "  " + bs + bs + "\n",
       ledit_status::line_end},
      {"Ctrl-U and Ctrl-W", "12 4\x17" "5\x15" "6\r", "", "36\n",
       "12 4" + bs + "5" + bs + bs + bs + bs + "6\n", ledit_status::line_end},
      {"no line end in the rest: the keys after it erase the first key", "1\x7f\x7f", "\x7f\x7f", "",
       "1" + bs + bs, ledit_status::emptied},
  };
  for (const rest_case& c : cases) {
    SCOPED_TRACE(c.name);
    ledit_line line;
    ledit_begin(line, wide_utf8, "Size: 3", 7, 1);
    size_t used = 0;
    std::string echo;
    ledit_status status =
        ledit_take_rest(line, reinterpret_cast<const uint8_t*>(c.rest.data()), c.rest.size(), &used, &echo);
    EXPECT_EQ(used, c.rest.size());
    if (!c.typed.empty())
      status = ledit_take(line, reinterpret_cast<const uint8_t*>(c.typed.data()), c.typed.size(), true, &used, &echo);
    EXPECT_EQ(line.answer, c.answer);
    EXPECT_EQ(echo, c.echo);
    EXPECT_EQ(int(status), int(c.status));
  }
}

// In the C locale a first key that begins a UTF-8 character shows as one '?'
// and takes the character's rest; it is erased whole, like the rest.
TEST(LineEdit, FirstKeyCharacterInTheCLocale) {
  const ledit_setup ascii = {80, false, true, 99, 0x7F, true};
  struct { std::string typed, answer, echo; ledit_status status; } cases[] = {
      {"\xa9" "5\x7f\n", "\xc3\xa9\n", "5" + bs + "\n", ledit_status::line_end},
      {"\xa9\x7f", "", bs, ledit_status::emptied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    ledit_line line;
    ledit_begin(line, ascii, "P: \xc3", 4, 1);
    EXPECT_EQ(ledit_redraw(line), "\r\x1b[JP: ?");
    size_t used = 0;
    std::string echo;
    ledit_status status =
        ledit_take(line, reinterpret_cast<const uint8_t*>(c.typed.data()), c.typed.size(), true, &used, &echo);
    EXPECT_EQ(line.answer, c.answer);
    EXPECT_EQ(echo, c.echo);
    EXPECT_EQ(int(status), int(c.status));
  }
}

// After a resume the whole line is drawn again; after an interrupt prompt
// the part after the prefix is.
TEST(LineEdit, DrawsTheLineAgain) {
  for (bool place : {true, false}) {
    ledit_setup setup = wide_utf8;
    setup.can_place_cursor = place;
    ledit_line line;
    ledit_begin(line, setup, "Size: \x1b", 7);  // Esc as the first key shows as its PC glyph
    std::string typed = "12\x7f" "3";
    size_t used = 0;
    std::string echo;
    ledit_take(line, reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), true, &used, &echo);
    EXPECT_EQ(ledit_redraw(line), std::string(place ? "\r\x1b[J" : "\r") + "Size: \xe2\x86\x90" "13");
    EXPECT_EQ(ledit_echo_after_prefix(line), "13");
  }
}

// The line typed at the percentile prompt, length columns in all.
ledit_line typed_line(int length, int width, std::string* text) {
  const std::string prompt = "Enter Percentile Level: ";
  ledit_setup setup = wide_utf8;
  setup.width = width;
  ledit_line line;
  ledit_begin(line, setup, prompt.data(), prompt.size());
  std::string typed;
  while (int(prompt.size() + typed.size()) < length) typed += char('0' + typed.size() % 10);
  size_t used = 0;
  std::string echo;
  ledit_take(line, reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), true, &used, &echo);
  *text = prompt + typed;
  return line;
}

// After a resize the terminal reports the cursor; the redraw clears from the
// line's first row, here row 10, whether the terminal rewrapped the rows (the
// cursor at the new layout's end) or kept them (on the old row, its column cut).
// A line whose first rows scrolled off the top is drawn from the screen's top
// row without them, the top row written over rather than cleared.
TEST(LineEdit, RedrawAfterAResizeStartsOnTheLinesFirstRow) {
  struct resize_case {
    const char* name;
    int length, from, to;  // columns of prompt and answer; widths before and after
    ledit_cursor seen;
    int first;             // the row the redraw clears from; 0 or less: rows above the top
    const char* after;     // written after the line
  } cases[] = {
      {"rewrapped, narrower", 64, 30, 17, {13, 13, 0, false}, 10, ""},
      {"kept, narrower", 64, 30, 17, {12, 4, 0, false}, 10, ""},
      {"rewrapped, wider", 64, 20, 50, {11, 14, 0, false}, 10, ""},
      {"kept, wider", 64, 20, 50, {13, 4, 0, false}, 10, ""},
      {"rewrapped to a wrap pending at the margin", 60, 25, 20, {12, 19, 0, false}, 10, ""},
      {"rewrapped, the pending wrap moved on", 60, 25, 20, {13, 0, 0, false}, 10, ""},
      {"rewrapped, the pending wrap reported past the last column (tmux)", 60, 30, 20, {12, 20, 0, false}, 10, ""},
      {"kept, at a wrap pending before", 60, 30, 40, {11, 29, 0, false}, 10, ""},
      {"the same column either way, blank rows above: the earlier row", 64, 30, 20, {13, 4, 2, false}, 10, ""},
      {"the same column either way, text right above: the later row", 64, 30, 20, {13, 4, 0, false}, 11, ""},
      {"the same column either way in tmux, which rewraps: the earlier row", 64, 30, 20, {13, 4, 0, true}, 10, ""},
      {"five columns, the same column either way in tmux", 34, 30, 5, {14, 4, 0, true}, 8, ""},
      {"wider, the same column either way in tmux, blank rows above", 64, 20, 60, {13, 4, 2, true}, 12, ""},
      {"the line's first row on the screen's top", 64, 30, 17, {3, 13, 0, false}, 0, ""},
      {"the line's start scrolled off the top", 64, 30, 17, {1, 13, 0, false}, -2, ""},
      {"only its last row on the screen", 64, 30, 17, {0, 13, 0, false}, -3, "\x1b[K"},
      {"one column", 34, 30, 1, {14, 1, 0, true}, -19, ""},
  };
  for (const resize_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ledit_line line = typed_line(c.length, c.from, &text);
    const std::string want = c.first > 0 ? "\x1b[" + std::to_string(c.first + 1) + "H\x1b[J" + text
                                         : "\x1b[2H\x1b[J\x1b[H" + text.substr(size_t(-c.first * c.to)) + c.after;
    EXPECT_EQ(ledit_resize_seen(line, c.to, c.seen), want);
    EXPECT_FALSE(ledit_resizes(line, c.to));
  }
}

// Without a cursor report the redraw goes up by the fewer rows of the two
// layouts, so that it never erases what stands above the line, whether the
// terminal rewrapped the rows or kept them.
TEST(LineEdit, RedrawAfterAResizeWithoutACursorReport) {
  struct resize_case {
    const char* name;
    int length, from, to;
    const char* up;  // from the cursor to the row the redraw starts on
  } cases[] = {
      {"narrower: as many rows up as the old layout had", 64, 30, 17, "\x1b[2A"},
      {"wider: as many as the new one has", 64, 20, 50, "\x1b[A"},
      {"one row either way", 20, 30, 24, ""},
  };
  for (const resize_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ledit_line line = typed_line(c.length, c.from, &text);
    EXPECT_EQ(ledit_resize(line, c.to), std::string(c.up) + "\r\x1b[J" + text);
    EXPECT_FALSE(ledit_resizes(line, c.to));
    EXPECT_EQ(ledit_resize(line, c.to), "");  // the same width again: nothing to draw
  }
}

TEST(LineEdit, CharacterWidths) {
  struct { char32_t c; int width; } cases[] = {{U'a', 1}, {U'\u00e9', 1}, {U'\u0301', 0}, {U'\u4e2d', 2},
                                               {U'\uac00', 2}, {U'\uff21', 2}, {U'\U0001F600', 2}, {U'\u2500', 1}};
  for (auto c : cases) EXPECT_EQ(ledit_char_width(c.c), c.width) << std::hex << uint32_t(c.c);
}

}  // namespace
