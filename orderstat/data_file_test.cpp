// The data reader in pieces: the same values and the same first error as one piece, at
// every place the input may be cut, and from a file large enough for threads.
#include "orderstat/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  third.column_told = true;
  data_layout comma;
  comma.decimal_comma = true;
  data_layout named;
  named.column_name = "width, mm";
  data_layout named_a;
  named_a.column_name = "a";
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
      // Under --decimal-comma a point number is refused on every line, not only the first.
      {"1.5\n2,5\n", comma, "f:1: not a number with a decimal comma: '1.5'"},
      {"2,5\n3\n4,25\n5\n6\n1.5\n7\n", comma, "f:6: not a number with a decimal comma: '1.5'"},
      // Hexadecimal numbers, either case of x, first or later.
      {"0X10\n1\n", {}, "f:1: '0X10' is a hexadecimal number"},
      {"1\n2\n3\n0X10\n4\n", {}, "f:4: '0X10' is a hexadecimal number"},
      {"1\n2\n3\n0x1p3\n4\n", {}, "f:4: '0x1p3' is a hexadecimal number"},
      // A ';' table with decimal commas, no header; one that may be groups of three digits.
      {"10,5;1\n8,25;2\n9;3\n9,125;1\n", {}, ""},
      {"10,047;1\n8,076;2\n9;3\n9,125;1\n", {}, "f:1: '10,047' may be a decimal comma"},
      {"10,047;1\n8,076;2\n9;3\n9,12;1\n", {}, ""},
      // Under a header, several numeric columns need --column.
      {"id,width\n1,2.5\n2,3.5\n", {}, "f:2: columns 1 (id) and 2 (width) hold numbers"},
      // Fields of 15 to 17 characters, read sixteen bytes at a time, wherever a piece ends.
      {"123456789012345.6\r\n-12345678901234.5\n1.5\n123456789.0123x\n2\n", {},
       "f:4: not a number: '123456789.0123x'"},
      {"1234567,8901234\n1.5\n", comma, "f:2: not a number with a decimal comma: '1.5'"},
      // Bytes a terminal would act on are not repeated: C1 controls, DEL, 0x80 and up.
      {"1\n2\n\xC2\x85\x7F\xFFx\n", {}, "f:3: not a number: '????x'"},
      // A name two columns share is asked about, never taken as the first.
      {"a,a\n1,2\n3,4\n", named_a,
       "f:1: column name 'a' is ambiguous: columns 1 and 2; choose by number with --column 1"},
      {"b,a,c,a,a\n1,2,3,4,5\n", named_a,
       "f:1: column name 'a' is ambiguous: columns 2, 4 and 5; choose by number with --column 2"},
      // Lines ended by CR alone are one line: the refusal says why; CR LF reads.
      {"1\r2\r3\r", {},
       "f:1: not a number: '1?2?3': the file's lines end in CR alone (old Mac line ends): "
       "convert them to LF, e.g. tr '\\r' '\\n'"},
      {"1\n2\n3\n4\r5\n6\n", {}, "f:4: not a number: '4?5': the file's lines end in CR alone"},
      {"reading\r1\r2\r", {}, "f:1: no numbers: the file's lines end in CR alone"},
      {"reading\r1\r2\r", named, "f:1: no column named 'width, mm' in the header: the file's "
                                   "lines end in CR alone"},
      {"1\r\n2\r\n3\r\n", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const outcome whole = read_text(c.text, {}, c.layout);
    EXPECT_EQ(whole.ok, *c.first_error == '\0') << whole.error;
    EXPECT_EQ(whole.error.rfind(c.first_error, 0), 0u) << whole.error;
    expect_same_at_every_cut(c.text, c.layout);
  }
  EXPECT_EQ(read_text("10,5;1\n8,25;2\n9;3\n9,125;1\n", {}).values,
            (std::vector<double>{10.5, 8.25, 9, 9.125}));
  const outcome widths = read_text(table, {}, third);
  EXPECT_EQ(widths.values, (std::vector<double>{10, 11, 12, 13, 14, 15, 16, 17}));
  // A plus sign, a bare point, a subnormal value and a zero with a huge exponent are values.
  EXPECT_EQ(read_text("+1.5\n-0.5\n.25\n1e-310\n0e-999\n", {}).values,
            (std::vector<double>{1.5, -0.5, 0.25, 1e-310, 0.0}));
}

TEST(DataFilePieces, LongAndShortFieldsReadAsFromCharsReadsThem) {
  // Digits near 16 and 19, both signs, a mark first or last, exponents and CR LF ends, with
  // lines long and short beside each other, so that sixteen bytes loaded at a field cross
  // into the next lines or stop short at the end.
  const char* fields[] = {"1234567890123456", "-123456789012345.6", "+.1234567890123456",
                          "9007199254740992", "9007199254740993", "1234567890123456789",
                          "12345678901234567890", "123456789012345.", "0.000000000000001",
                          "1e5", "-2.5E-3", "7", "-.5", "100.25"};
  for (const char* end : {"\n", "\r\n"}) {
    for (const bool comma : {false, true}) {
      std::string text;
      std::vector<double> expected;
      for (const char* f : fields) {
        double v = 0.0;
        const char* digits = *f == '+' ? f + 1 : f;
        std::from_chars(digits, digits + std::strlen(digits), v);
        expected.push_back(v);
        std::string field = f;
        if (comma) std::replace(field.begin(), field.end(), '.', ',');
        text += field + end;
      }
      SCOPED_TRACE(testing::Message() << (comma ? "comma " : "point ")
                                      << (end[1] ? "CR LF" : "LF"));
      data_layout layout;
      layout.decimal_comma = comma;
      EXPECT_EQ(read_text(text, {}, layout).values, expected);
      expect_same_at_every_cut(text, layout);
    }
  }
}

namespace {
// About 45 MB, more than one block, so that blocks end inside lines and several threads
// share each; with `mark` for the decimals.
std::string large_text(char mark) {
  std::string text = "value\n";
  const char* digits = "0123456789";
  for (int i = 0; i < 4500000; ++i) {
    text += digits[i % 10];
    text += mark;
    text += digits[(i / 10) % 10];
    text += digits[(i / 100) % 10];
    text += i % 7 == 0 ? "e3\n" : "5\n";
  }
  return text;
}

std::string written_file(const std::string& text) {
  char path[] = "/tmp/orderstat_data_test.XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  FILE* out = std::fopen(path, "wb");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  return path;
}
}  // namespace

TEST(DataFilePieces, LargeInputsReadByThreadsInBlocks) {
  // A mistyped value near the end, read from a file and from a pipe; under --decimal-comma
  // a point number there.
  data_layout comma;
  comma.decimal_comma = true;
  struct {
    char mark;
    const data_layout layout;
    const char* fault;  // inserted 20 bytes before the end, or nullptr
  } cases[] = {{'.', {}, nullptr}, {'.', {}, "1..5\n"}, {',', comma, nullptr}, {',', comma, "1.5\n"}};
  for (const auto& c : cases) {
    std::string input = large_text(c.mark);
    if (c.fault) input.insert(input.size() - 20, c.fault);
    const std::string path = written_file(input);
    const outcome whole = read_text(input, {}, c.layout);
    EXPECT_EQ(whole.ok, c.fault == nullptr) << whole.error;
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.mark << (c.fault ? " faulty " : " ") << (pipe ? "pipe" : "file"));
      FILE* in = pipe ? popen(("cat " + path).c_str(), "r") : std::fopen(path.c_str(), "rb");
      value_buffer values;
      std::string error;
      const bool ok = data_read(in, "f", c.layout, values, error);
      pipe ? pclose(in) : std::fclose(in);
      const outcome threaded{ok, std::vector<double>(values.data, values.data + values.size),
                             error};
      EXPECT_EQ(threaded, whole);
      if (!c.fault) {
        EXPECT_EQ(threaded.values.size(), 4500000u);
      }
    }
    std::remove(path.c_str());
  }
}

TEST(DataFilePieces, FileThatShrinksWhileReadIsReported) {
  // The file is read as one that had more bytes when the read began: its cut last line
  // (4.2 of 4.25) is no value, small or large enough for threads.
  for (const std::string& text : {std::string("1\n2\n3\n4.2"), large_text('.') + "4.2"}) {
    const std::string path = written_file(text);
    const int fd = open(path.c_str(), O_RDONLY);
    value_buffer values;
    std::string error;
    EXPECT_FALSE(data_read_file(fd, 0, off_t(text.size() + 1), "f", {}, values, error));
    EXPECT_EQ(error, "f: the file became shorter while it was read: read it again when nothing "
                     "writes to it");
    // Read whole, the same file is fine.
    value_buffer all;
    EXPECT_TRUE(data_read_file(fd, 0, off_t(text.size()), "f", {}, all, error)) << error;
    EXPECT_EQ(all.data[all.size - 1], 4.2);
    close(fd);
    std::remove(path.c_str());
  }
}
