// The report's picture as inline SVG: a curve of a probability, or the sorted values, with
// the asked level dashed and the answer marked.
#pragma once
#include <string>
#include <vector>

// What a picture shows; an empty one draws nothing.
struct report_picture {
  enum { none, curve, values } kind = none;
  std::string title, x_label, y_label;
  std::vector<double> xs, ys;  // the points: probabilities on a curve, values by rank
  double level = -1.0;         // the asked level on a curve's y axis, or -1
  std::vector<double> marks;   // x positions marked (a curve), or limit values (values)
  std::vector<std::string> mark_labels;
};
// The picture as one <svg> element of about 760 x 420 units.
std::string svg_render(const report_picture& picture);
