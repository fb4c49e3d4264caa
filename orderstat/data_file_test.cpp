// The data reader in pieces: the same values and the same first error as one piece, at
// every place the input may be cut, and from a file large enough for threads.
#include "orderstat/data_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {
// What a read gave: the values, or the error (the values read before it do not count).
struct outcome {
  bool ok;
  std::vector<double> values;
  std::string error;
  bool operator==(const outcome& other) const {
    return ok == other.ok && (ok ? values == other.values : error == other.error);
  }
};

void PrintTo(const outcome& o, std::ostream* out) {
  *out << (o.ok ? "ok" : "failed") << " '" << o.error << "', " << o.values.size() << " values:";
  for (size_t i = 0; i < o.values.size() && i < 10; ++i) *out << " " << o.values[i];
}

outcome read_text(const std::string& text, const std::vector<size_t>& cuts,
                  const data_layout& layout = {}) {
  value_buffer values;
  std::string error;
  const bool ok = data_read_text(text.data(), text.size(), "f", layout, values, error, cuts);
  return {ok, std::vector<double>(values.data, values.data + values.size), error};
}

// A table with a header, comments, blank lines, quotes, CR LF ends and no final line feed.
const std::string table =
    "# parts\n"
    "\n"
    "id,\"width, mm\",length\r\n"
    "1,4.5,10\r\n"
    "2,\"4,75\",11\n"
    "# a comment\n"
    "3,5.25,12\n"
    "   \n"
    "4,-3e2,13\n"
    "5,+0.5,14\n"
    "6,7,15\n"
    "7,1e-300,16\n"
    "8,8.125,17";

void expect_same_at_every_cut(const std::string& text, const data_layout& layout) {
  const outcome whole = read_text(text, {}, layout);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(read_text(text, {cut}, layout), whole);
  }
  // Every line a piece of its own.
  std::vector<size_t> every;
  for (size_t cut = 1; cut < text.size(); ++cut) every.push_back(cut);
  EXPECT_EQ(read_text(text, every, layout), whole);
  // A cut every three bytes: pieces of one, two or three lines.
  std::vector<size_t> thirds;
  for (size_t cut = 3; cut < text.size(); cut += 3) thirds.push_back(cut);
  EXPECT_EQ(read_text(text, thirds, layout), whole);
}
}  // namespace

TEST(DataFilePieces, SameValuesAndErrorsAtEveryCut) {
  data_layout third;
  third.column = 3;
  data_layout named;
  named.column_name = "width, mm";
  struct {
    std::string text;
    data_layout layout;
    const char* first_error;  // "" when the read succeeds
  } cases[] = {
      {table, third, ""},
      {table, named, "f:5: not a number: '4,75'"},
      // An error far down, after lines that read well.
      {"1\n2\n3\n4\n5\n6\n7\n8\nx\n9\nnan\n", {}, "f:9: not a number: 'x'"},
      {"1\n2\n\n3\n4\n5\n6\n1e999\n7\n", {}, "f:8: '1e999' is too large for a double"},
      // nan and infinities on the first line are values, rejected, not a header.
      {"-inf\n2\n", {}, "f:1: '-inf' is not a finite number"},
      {"# readings\nInfinity\n2\n", {}, "f:2: 'Infinity' is not a finite number"},
      {"x,y\nnan,1\n", {}, "f:2: 'nan' is not a finite number"},
      {"+1.5\n-0.5\n.25\n1e-310\n0e-999\n", {}, ""},
      // Decimal commas: the first line that fits is named, wherever the piece begins.
      {"2,5\n3\n4\n5\n1,5\n2,5\n3,75\n", {}, "f:1: '2,5' looks like a decimal comma"},
      {"# x\n\n2,5\n3\n4\n5\n1,5\n2,5\n3,75\n", {}, "f:3: '2,5' looks like a decimal comma"},
      // One line of three fields anywhere rules the guess out.
      {"2,5\n3,5\n4,5\n5,5\n6,5\n7,5,1\n8,5\n", {}, ""},
      {"950\n1 000\n2 500\n3 000\n4 250\n", {}, "f:2: '1 000' looks like digits in groups"},
      {"950\n1 000\n2 500\n3 000\n4 250\n5 12\n", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const outcome whole = read_text(c.text, {}, c.layout);
    EXPECT_EQ(whole.ok, *c.first_error == '\0') << whole.error;
    EXPECT_EQ(whole.error.rfind(c.first_error, 0), 0u) << whole.error;
    expect_same_at_every_cut(c.text, c.layout);
  }
  const outcome widths = read_text(table, {}, third);
  EXPECT_EQ(widths.values, (std::vector<double>{10, 11, 12, 13, 14, 15, 16, 17}));
  // A plus sign, a bare point, a subnormal value and a zero with a huge exponent are values.
  EXPECT_EQ(read_text("+1.5\n-0.5\n.25\n1e-310\n0e-999\n", {}).values,
            (std::vector<double>{1.5, -0.5, 0.25, 1e-310, 0.0}));
}

TEST(DataFilePieces, LargeInputsReadByThreadsInBlocks) {
  // About 45 MB, more than one block, so that blocks end inside lines and several threads
  // share each; a mistyped value near the end. Read from a file and from a pipe.
  std::string text = "value\n";
  const char* digits = "0123456789";
  for (int i = 0; i < 4500000; ++i) {
    text += digits[i % 10];
    text += ".";
    text += digits[(i / 10) % 10];
    text += digits[(i / 100) % 10];
    text += i % 7 == 0 ? "e3\n" : "5\n";
  }
  char path[] = "/tmp/orderstat_data_test.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const bool faulty : {false, true}) {
    std::string input = text;
    if (faulty) input.insert(input.size() - 20, "1..5\n");
    FILE* out = std::fopen(path, "wb");
    std::fwrite(input.data(), 1, input.size(), out);
    std::fclose(out);
    const outcome whole = read_text(input, {});
    EXPECT_EQ(whole.ok, !faulty) << whole.error;
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(testing::Message() << (faulty ? "faulty " : "") << (pipe ? "pipe" : "file"));
      FILE* in = pipe ? popen(("cat " + std::string(path)).c_str(), "r") : std::fopen(path, "rb");
      value_buffer values;
      std::string error;
      const bool ok = data_read(in, "f", data_layout{}, values, error);
      pipe ? pclose(in) : std::fclose(in);
      const outcome threaded{ok, std::vector<double>(values.data, values.data + values.size),
                             error};
      EXPECT_EQ(threaded, whole);
      if (!faulty) {
        EXPECT_EQ(threaded.values.size(), 4500000u);
      }
    }
  }
  std::remove(path);
}
