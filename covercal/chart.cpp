/*
 * Draws confidence against content as a line chart with a text panel beside it. Frame and curve
 * use world units, 1000 to 1.0, while the panel uses screen pixels, so the functions switch
 * plot_world between the two. Calls run setup, then show level, show result and prompt for
 * successive levels, then finish and close. Shown texts and the curve's last point are kept
 * between calls, since old values are erased by redrawing the same text in black.
 */
#include "covercal/chart.h"

#include <cstdarg>
#include <cstdio>

#include "covercal/coverage.h"
#include "covercal/driver.h"
#include "plot/plot.h"
#include "plot/plot_text.h"

namespace {

// Pixel values under palette 2 on black.
constexpr int16_t erase = 0;
constexpr int16_t cyan = 1;
constexpr int16_t magenta = 2;
constexpr int16_t grey = 3;

constexpr char key_prompt[] = "press a KEY...";
constexpr char exit_prompt[] = "any KEY...EXIT";

float curve_last_content = 0.0f;     // content of the curve's last point
float curve_last_confidence = 1.0f;  // confidence of the curve's last point
char content_text[8] = "xxxxxx";     // text now shown in the level field
char confidence_text[8] = "xxxxxx";  // text now shown in the confidence field

// World coordinate of a probability: 1000 units to 1, truncated toward zero.
int16_t world(float p) { return int16_t(double(p) * 1000.0); }

void text_at(int16_t x, int16_t y, const char* text, int16_t colour) {
  plot_text_pos(x, y);
  plot_text(0, text, 0, colour, 0);
}

// Panel text formatted into the driver's answer buffer, then drawn.
__attribute__((format(printf, 4, 5))) void panel_line(int16_t x, int16_t y, int16_t colour, const char* format,
                                                      ...) {
  // This overwrites covercal_answer, so a typed answer must be scanned before the panel is drawn.
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(covercal_answer, sizeof covercal_answer, format, ap);
  va_end(ap);
  text_at(x, y, covercal_answer, colour);
}

}  // namespace

void chart_setup() {
  plot_init();
  plot_set_mode(4, 2, 0);
  plot_font_check();
  plot_font_load(0, "IBMROM");
  plot_viewport(10, 5, 190, 195);
  // The y limits run from 1030 at the top to -100 at the bottom, so larger values stand higher:
  // 1000 falls on row 10 and 0 on row 178.
  plot_window(-150, 1030, 1030, -100);
  plot_world(1);

  plot_move(-30, 1020);
  plot_line_to(-30, -30, cyan);
  plot_line_to(1020, -30, cyan);
  plot_line_to(1020, 1020, cyan);
  plot_line_to(-30, 1020, cyan);
  for (int16_t t = 0; t <= 800; t = int16_t(t + 200)) {
    plot_line(-30, t, 0, t, cyan);
    plot_line(t, -30, t, 0, cyan);
  }
  static const char labels[] = ".02468";
  // A label is a point and a digit placed separately: k = 3 gives ".4" beside the tick at 400.
  for (int16_t k = 1; k <= 5; ++k) {
    plot_char(0, labels[0], -140, int16_t(200 * k - 210), cyan, 0);
    plot_char(0, labels[k], -100, int16_t(200 * k - 210), cyan, 0);
    plot_char(0, labels[0], int16_t(200 * k - 240), -90, cyan, 0);
    plot_char(0, labels[k], int16_t(200 * k - 200), -90, cyan, 0);
  }
  plot_world(0);

  panel_line(200, 16, cyan, "Tolerance");
  panel_line(200, 30, cyan, "Interval...");
  panel_line(200, 50, magenta, "Content vs");
  panel_line(200, 64, magenta, "Confidence");
  panel_line(200, 92, grey, "sizsam= %5d", interval_state.sizsam);
  panel_line(200, 102, grey, "lower = %5d", interval_state.lower);
  panel_line(200, 112, grey, "upper = %5d", interval_state.upper);
  panel_line(200, 140, magenta, "CONT.=");
  panel_line(200, 156, magenta, "CONF.=");

  std::snprintf(content_text, sizeof content_text, "xxxxxx");
  std::snprintf(confidence_text, sizeof confidence_text, "xxxxxx");
  curve_last_content = 0.0f;
  curve_last_confidence = 1.0f;
}

void chart_show_level(int16_t i) {
  // Erasing works only while both buffers still hold what is on the screen, so this must run
  // before chart_show_result replaces confidence_text.
  text_at(200, 190, key_prompt, erase);
  text_at(248, 140, content_text, erase);
  text_at(248, 156, confidence_text, erase);
  std::snprintf(content_text, sizeof content_text, "%5.1lf%%", content_levels[i] * percent_factor);
  text_at(248, 140, content_text, magenta);
}

void chart_show_result(int16_t i, double confidence) {
  std::snprintf(confidence_text, sizeof confidence_text, "%5.1lf%%", confidence * percent_factor);
  text_at(248, 156, confidence_text, magenta);
  chart_segment(content_levels[i], confidence);
}

void chart_prompt(int16_t i) {
  plot_world(0);
  plot_text_pos(200, 190);
  if (i < content_level_count - 1) plot_text(0, key_prompt, 0, grey, 0);  // the last level gets the exit prompt
}

// No position is set here: the text lands where chart_prompt left it after the last level.
void chart_finish() { plot_text(0, exit_prompt, 0, grey, 0); }

void chart_close() { plot_set_mode(3, 0, 0); }

void chart_segment(double content, double confidence) {
  plot_world(1);
  plot_move(world(curve_last_content), world(curve_last_confidence));
  // Narrowing to float comes before scaling and can move the point: 0.9 becomes slightly smaller
  // and truncates to 899, not 900.
  float c = float(content);
  float p = float(confidence);
  plot_line_to(world(c), world(p), grey);
  curve_last_content = c;
  curve_last_confidence = p;
}
