/*
 * Draws a report_picture as SVG text in a fixed coordinate system. svg_render picks curve or
 * values; both map data to drawing units through axis objects, let frame draw the title, axes,
 * ticks and labels, and then append their own points and marks. SVG paints in document order, so
 * what is appended later lies on top. Colours and strokes come from the page's style sheet through
 * class names, and the picture's strings pass through html_escape.
 */
#include "orderstat/report_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orderstat/report_html.h"

namespace {
// The plot area lies between left and right, top and bottom; the margins around it hold the title,
// tick labels and axis labels. SVG's y grows downwards, so top is the smaller number.
constexpr double width = 760, height = 420, left = 80, right = 730, top = 40, bottom = 360;

std::string num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", v);
  return buffer;
}

std::string tick_text(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

// A range [lo, hi] mapped onto [from, to] of the drawing.
struct axis {
  double lo, hi, from, to;
  // With from = bottom and to = top, larger values go up: on a 0 to 1 axis, 0.5 gives 360 + 0.5 *
  // (40 - 360) = 200. Needs hi > lo, or it divides by zero.
  double at(double v) const { return from + (v - lo) / (hi - lo) * (to - from); }
};

// The vector must not be empty, since the results of min_element and max_element are dereferenced;
// svg_render turns away empty xs before this is reached.
axis axis_of(const std::vector<double>& v, double from, double to) {
  double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
  // A single point or equal values have no spread; widening 5 to the range 4 to 6 puts them in the
  // middle of the axis.
  if (!(hi > lo)) {
    lo -= 1.0;
    hi += 1.0;
  }
  return {lo, hi, from, to};
}

// Five ticks with labels along the bottom (x) or the left (y).
std::string ticks(const axis& a, bool x, bool percent) {
  std::string out;
  for (int i = 0; i <= 4; ++i) {
    // Quarter steps from end to end: along the bottom they fall at 80, 242.5, 405, 567.5 and 730.
    const double v = a.lo + (a.hi - a.lo) * i / 4, p = a.at(v);
    const std::string label = percent ? tick_text(100.0 * v) + "%" : tick_text(v);
    out += x ? "<line x1='" + num(p) + "' y1='" + num(bottom) + "' x2='" + num(p) + "' y2='" +
                   num(bottom + 6) + "' class='axis'/><text x='" + num(p) + "' y='" +
                   num(bottom + 22) + "' text-anchor='middle'>" + html_escape(label) + "</text>"
             : "<line x1='" + num(left - 6) + "' y1='" + num(p) + "' x2='" + num(left) + "' y2='" +
                   num(p) + "' class='axis'/><text x='" + num(left - 10) + "' y='" + num(p + 4) +
                   "' text-anchor='end'>" + html_escape(label) + "</text>";
  }
  return out;
}

std::string frame(const report_picture& p, const axis& x, const axis& y, bool y_percent) {
  return "<text x='" + num(width / 2) + "' y='24' text-anchor='middle' class='title'>" +
         html_escape(p.title) + "</text><path d='M" + num(left) + " " + num(top) + " V" +
         num(bottom) + " H" + num(right) + "' class='axis'/>" + ticks(x, true, false) +
         ticks(y, false, y_percent) + "<text x='" + num((left + right) / 2) + "' y='" +
         num(bottom + 48) + "' text-anchor='middle'>" + html_escape(p.x_label) +
         "</text><text transform='translate(18 " + num((top + bottom) / 2) +
         ") rotate(-90)' text-anchor='middle'>" + html_escape(p.y_label) + "</text>";
}

std::string curve(const report_picture& p) {
  // The y axis is fixed at 0 to 1 rather than fitted to the data, so ys and level must be
  // fractions, not percentages.
  const axis x = axis_of(p.xs, left, right), y{0.0, 1.0, bottom, top};
  std::string out = frame(p, x, y, true), path;
  for (size_t i = 0; i < p.xs.size(); ++i)
    path += (i ? " L" : "M") + num(x.at(p.xs[i])) + " " + num(y.at(p.ys[i]));
  out += "<path d='" + path + "' class='curve'/>";
  // A negative level means no line. A level of 0.95 is drawn at y = 360 - 0.95 * 320 = 56, with
  // its label at 50.
  if (p.level >= 0.0)
    out += "<line x1='" + num(left) + "' y1='" + num(y.at(p.level)) + "' x2='" + num(right) +
           "' y2='" + num(y.at(p.level)) + "' class='level'/><text x='" + num(right) + "' y='" +
           num(y.at(p.level) - 6) + "' text-anchor='end' class='level-text'>asked " +
           html_escape(tick_text(100.0 * p.level)) + "%</text>";
  for (size_t i = 0; i < p.marks.size(); ++i) {
    // A mark outside the curve's x range is drawn at the nearer edge of the plot, not beyond it.
    const double at = x.at(std::clamp(p.marks[i], x.lo, x.hi));
    // Each label sits 16 units above the one before, at y = 352, 336 and so on, so that labels of
    // neighbouring marks do not overprint.
    out += "<line x1='" + num(at) + "' y1='" + num(top) + "' x2='" + num(at) + "' y2='" +
           num(bottom) + "' class='mark'/><text x='" + num(at + 4) + "' y='" + num(bottom - 8 - 16 * double(i)) +
           "' class='mark-text'>" + html_escape(i < p.mark_labels.size() ? p.mark_labels[i] : "") +
           "</text>";
  }
  return out;
}

std::string values(const report_picture& p) {
  std::vector<double> all = p.ys;
  // The limits take part in the y range, so one beyond the points still falls inside the plot and
  // needs no clamping.
  all.insert(all.end(), p.marks.begin(), p.marks.end());
  const axis x = axis_of(p.xs, left, right), y = axis_of(all, bottom, top);
  std::string out = frame(p, x, y, false);
  for (size_t i = 0; i < p.xs.size(); ++i)
    out += "<circle cx='" + num(x.at(p.xs[i])) + "' cy='" + num(y.at(p.ys[i])) +
           "' r='2.5' class='dot'/>";
  for (size_t i = 0; i < p.marks.size(); ++i)
    out += "<line x1='" + num(left) + "' y1='" + num(y.at(p.marks[i])) + "' x2='" + num(right) +
           "' y2='" + num(y.at(p.marks[i])) + "' class='mark'/><text x='" + num(left + 6) +
           "' y='" + num(y.at(p.marks[i]) - 6) + "' class='mark-text'>" +
           html_escape(i < p.mark_labels.size() ? p.mark_labels[i] : "") + "</text>";
  return out;
}
}  // namespace

std::string svg_render(const report_picture& p) {
  // The empty result also makes html_render drop the Picture heading. Both drawings index ys by
  // the positions of xs, so ys must be at least as long.
  if (p.kind == report_picture::none || p.xs.empty()) return {};
  return "<svg viewBox='0 0 " + num(width) + " " +
         num(height) + "' role='img' aria-label='" + html_escape(p.title) + "'>" +
         (p.kind == report_picture::curve ? curve(p) : values(p)) + "</svg>";
}
