// The chart as the terminal display gets it, level by level: the kitty picture
// decodes to exactly the video memory, and the record of texts holds exactly
// the texts on the screen, erased values gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "covercal/chart.h"
#include "covercal/coverage.h"
#include "covercal/driver.h"
#include "platform/pc/video.h"
#include "platform/pc/video_picture.h"
#include "platform/pc/video_text.h"
#include "platform/show/kitty.h"
#include "plot/plot_test_support.h"
#include "tests/support/kitty_decoder.h"

namespace {

// The comma expression forces the call during static initialisation, before a test can change the
// plot state; the value itself is just true.
const bool pristine_taken = (pristine_surface(), true);

// The defaulted comparison lets whole vectors be compared, and PrintTo makes a mismatch readable
// in the test output.
struct text_seen {
  int x, top, colour;
  std::string text;
  bool operator==(const text_seen&) const = default;
  friend void PrintTo(const text_seen& t, std::ostream* os) {
    *os << "{" << t.x << "," << t.top << "," << t.colour << ",\"" << t.text << "\"}";
  }
};

// The order of the record is kept, so a comparison also checks the order in which the texts were
// drawn.
std::vector<text_seen> record_now() {
  std::vector<text_seen> v;
  for (const video_text_item& t : pc_video_text.items) v.push_back({t.x, t.top, t.colour, t.text});
  return v;
}

// The picture sent for the video memory as it is now, decoded again.
void expect_kitty_equals_video_memory(int scale) {
  video_picture p;
  video_picture_take(pc_video, p);
  std::string s;
  kitty_encode(s, p, scale, 9);
  std::string error;
  std::vector<kitty_command> cmds = kitty_commands(s, &error);
  // A failed ASSERT leaves only this helper, which is why the callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(error, "");
  ASSERT_EQ(cmds.size(), 1u);
  kitty_image img = kitty_decode_image(cmds[0]);
  ASSERT_EQ(img.error, "");
  ASSERT_EQ(img.width, 320 * scale);
  ASSERT_EQ(img.height, 200 * scale);
  int wrong = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // Integer division maps a block of scale by scale image pixels to one video pixel: at scale
      // 2, image pixel (5, 3) is checked against video pixel (2, 1).
      rgb_colour c = p.colours[plot_get_pixel(int16_t(x / scale), int16_t(y / scale))];
      // The count goes up only on a mismatch, so the first five are reported singly while the
      // total covers them all.
      if (img.at(x, y) != (uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b) && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(ChartPresented, KittyPictureAndTextRecordAtEveryLevel) {
  fresh_surface(3);
  plot_state = pristine_surface();
  interval_state = interval_record{};
  interval_state.sizsam = 50;
  interval_state.upper = 50;
  // Set by hand because coverage_confidence reads the gap and does not derive it from the two
  // limits.
  interval_state.order_gap = 50;
  chart_setup();
  // Listed in drawing order: for one label step the left point and digit, then the bottom pair,
  // and after the five steps the panel. The tops are six rows above the y given in chart.cpp, so
  // 16 becomes 10.
  const std::vector<text_seen> fixed = {
      {11, 173, 1, "."}, {17, 173, 1, "0"}, {26, 187, 1, "."}, {32, 187, 1, "0"},
      {11, 140, 1, "."}, {17, 140, 1, "2"}, {57, 187, 1, "."}, {63, 187, 1, "2"},
      {11, 106, 1, "."}, {17, 106, 1, "4"}, {87, 187, 1, "."}, {93, 187, 1, "4"},
      {11, 72, 1, "."},  {17, 72, 1, "6"},  {118, 187, 1, "."}, {124, 187, 1, "6"},
      {11, 39, 1, "."},  {17, 39, 1, "8"},  {148, 187, 1, "."}, {154, 187, 1, "8"},
      {200, 10, 1, "Tolerance"}, {200, 24, 1, "Interval..."}, {200, 44, 2, "Content vs"},
      {200, 58, 2, "Confidence"}, {200, 86, 3, "sizsam=    50"}, {200, 96, 3, "lower =     0"},
      {200, 106, 3, "upper =    50"}, {200, 134, 2, "CONT.="}, {200, 150, 2, "CONF.="}};
  EXPECT_EQ(record_now(), fixed);
  ASSERT_NO_FATAL_FAILURE(expect_kitty_equals_video_memory(2));
  const char* contents[] = {" 20.0%", " 40.0%", " 60.0%", " 80.0%", " 90.0%", " 95.0%", " 99.0%"};
  const char* confidences[] = {"100.0%", "100.0%", "100.0%", "100.0%", " 99.5%", " 92.3%", " 39.5%"};
  for (int16_t i = 0; i < content_level_count; ++i) {
    SCOPED_TRACE(i + 1);
    chart_show_level(i);
    coverage_confidence(i);
    chart_show_result(i, interval_state.current_confidence);
    chart_prompt(i);
    // Starting again from the fixed texts means a value left over from the previous level would
    // show up as an extra entry.
    std::vector<text_seen> want = fixed;
    want.push_back({248, 134, 2, contents[i]});
    want.push_back({248, 150, 2, confidences[i]});
    if (i < content_level_count - 1) want.push_back({200, 184, 3, "press a KEY..."});
    EXPECT_EQ(record_now(), want) << "the old values and the old prompt are gone";
    // The scale alternates between 1 and 2 from level to level.
    ASSERT_NO_FATAL_FAILURE(expect_kitty_equals_video_memory(i % 2 + 1));
  }
  chart_finish();
  EXPECT_EQ(record_now().back(), (text_seen{200, 184, 3, "any KEY...EXIT"}));
  chart_close();
  EXPECT_TRUE(pc_video_text.items.empty()) << "text mode clears the record";
}

}  // namespace
