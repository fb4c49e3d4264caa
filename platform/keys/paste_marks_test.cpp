/*
 * Runs paste_take_mark over short series of reads from a table and checks what it returns, how
 * many bytes it takes and whether the paste is open afterwards. The reads of a case share one
 * paste_state, so their order matters: what one read drops decides how the next is matched.
 */
#include "platform/keys/paste_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bytes arriving in reads, each taken as far as marks go; what is left of
// each read, and whether the bytes after it are inside the paste.
TEST(PasteMarks, MarksAreTakenWholeOrWaitedForAndLateRestsDropped) {
  struct read {
    std::string bytes;
    bool complete;
    paste_front front;
    // Counts this read's bytes only, not those dropped earlier; 0 when the front is none or
    // partial.
    size_t used;
    bool inside;
  };
  struct mark_case {
    const char* name;
    bool inside;  // at the start
    // After a partial front nothing was taken, so the next read brings the same bytes again from
    // their start.
    std::vector<read> reads;
  };
  const mark_case cases[] = {
      {"a start mark", false, {{"\x1b[200~5", false, paste_front::mark, 6, true}}},
      {"an end mark", true, {{"\x1b[201~5", false, paste_front::mark, 6, false}}},
      {"text is no mark", true, {{"5\x1b[201~", false, paste_front::none, 0, true}}},
      {"a cut mark waits for its rest", true,
       {{"\x1b[20", false, paste_front::partial, 0, true}, {"\x1b[201~", false, paste_front::mark, 6, false}}},
      {"a mark cut for long is dropped, and its late rest too", true,
       {{"\x1b[20", true, paste_front::mark, 4, true}, {"1~7", false, paste_front::mark, 2, false}}},
      {"the late rest may itself come in pieces", true,
       {{"\x1b[", true, paste_front::mark, 2, true},
        {"20", false, paste_front::partial, 0, true},
        {"20", true, paste_front::mark, 2, true},
        {"0~", false, paste_front::mark, 2, true}}},
      {"what follows a dropped beginning is no rest unless it fits", true,
       {{"\x1b[2", true, paste_front::mark, 3, true}, {"5", false, paste_front::none, 0, true}}},
      {"a whole mark after a dropped beginning", true,
       {{"\x1b[2", true, paste_front::mark, 3, true}, {"\x1b[201~", false, paste_front::mark, 6, false}}},
      {"a lone ESC outside a paste is left for the Esc key", false,
       {{"\x1b", true, paste_front::none, 0, false}}},
      {"a lone ESC inside a paste is dropped", true, {{"\x1b", true, paste_front::mark, 1, true}}},
      {"another sequence is no mark", false, {{"\x1b[A", false, paste_front::none, 0, false}}},
  };
  for (const mark_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives through all reads of the case: "\x1b[20" with complete set leaves mark_taken at 4, so
    // "1~7" is matched from the mark's fifth byte and 2 bytes end the paste.
    paste_state p{c.inside, 0};
    for (const read& r : c.reads) {
      // No case expects 99, so a call that left the count unset would fail.
      size_t used = 99;
      paste_front f =
          paste_take_mark(p, reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size(), r.complete, &used);
      EXPECT_EQ(int(f), int(r.front)) << ::testing::PrintToString(r.bytes);
      EXPECT_EQ(used, r.used) << ::testing::PrintToString(r.bytes);
      EXPECT_EQ(p.inside, r.inside) << ::testing::PrintToString(r.bytes);
    }
  }
}

}  // namespace
