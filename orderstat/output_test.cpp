// How answers show: percentages for people, full precision and quoting for scripts.
#include "orderstat/output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace {
std::string text_of(const out_cell& cell) {
  out_report report;
  report.fields.push_back({"x", "x", cell});
  const std::string text = out_render(report, out_format::text);
  return text.substr(3, text.size() - 4);  // after "x  ", before the line feed
}
}  // namespace

TEST(Output, PercentagesInText) {
  struct {
    out_cell cell;
    const char* text;
  } cases[] = {
      {cell_share(0.95, out_kind::share1), "95.0%"},
      {cell_share(0.99957, out_kind::share1), "100.0%"},  // one decimal, as the dialogue
      {cell_share(0.950024), "95.00%"},
      {cell_share(0.99999), "99.9990%"},  // never 100.00% below one
      {cell_share(0.9999999), "99.999990%"},
      {cell_share(0.00001), "0.0010%"},  // never 0.00% above zero
      {cell_share(0.935649, out_kind::share_down), "93.56%"},
      {cell_share(0.935699, out_kind::share_down), "93.56%"},  // down, not to nearest
      {cell_share(0.9999759, out_kind::share_down), "99.9975%"},
      // A share that is the double nearest to its printed digits prints as itself, though
      // the double nearest 0.9999999999999 or 0.95 lies a hair below it.
      {cell_share(0.9999999999999, out_kind::share_down), "99.999999999990%"},
      {cell_share(0.5, out_kind::share_down), "50.00%"},
      {cell_share(0.95, out_kind::share_down), "95.00%"},
      {cell_share(std::nextafter(0.95, 0.0), out_kind::share_down), "94.99%"},
      {cell_share(0.2, out_kind::share_given), "20.0%"},
      {cell_share(0.9999, out_kind::share_given), "99.99%"},  // not 100.0%
      {cell_share(0.9999999, out_kind::share_given), "99.99999%"},
      {cell_rank(0, true), "none"},
      {cell_rank(12, false), "X(12)"},
      {cell_value(10.3), "10.3"},
      {cell_text("a\nb\tc\x1b[2J.csv"), "a?b?c?[2J.csv"},  // one line, no terminal controls
      {cell_text("caf\xC3\xA9\x7F\xFF.csv"), "caf\xC3\xA9??.csv"},  // UTF-8 stays, stray bytes not
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.cell), c.text);
}

TEST(Output, ScriptsGetFullPrecisionAndQuotedText) {
  out_report report;
  report.fields = {{"file", "file", cell_text("a \"b\",c.csv")},
                   {"share", "share", cell_share(0.1)},
                   {"lower", "lower", cell_none()}};
  EXPECT_EQ(out_render(report, out_format::csv), "file,share,lower\n\"a \"\"b\"\",c.csv\",0.1,\n");
  // A CSV cell keeps the name but none of its control characters.
  out_report controlled;
  controlled.fields = {{"file", "file", cell_text("a\x1b[1m\r\n\x7F\xFF,b.csv")}};
  EXPECT_EQ(out_render(controlled, out_format::csv), "file\n\"a?[1m???\xFF,b.csv\"\n");
  const auto doc = nlohmann::json::parse(out_render(report, out_format::json));
  EXPECT_EQ(doc["file"], "a \"b\",c.csv");
  EXPECT_EQ(doc["share"].get<double>(), 0.1);
  EXPECT_TRUE(doc["lower"].is_null());
  // JSON must be UTF-8: a stray byte of another encoding becomes U+FFFD, UTF-8 stays.
  out_report named;
  named.fields = {{"file", "file", cell_text("caf\xC3\xA9-\xFF\xE9.txt")}};
  EXPECT_EQ(nlohmann::json::parse(out_render(named, out_format::json))["file"],
            "caf\xC3\xA9-\xEF\xBF\xBD\xEF\xBF\xBD.txt");
}
