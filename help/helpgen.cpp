// Turns a readable help source into the index (.ndx) and help text (.hlp) files.
//
// Source format: "@topic KEY" starts a topic, a line of exactly "----" ends a
// page that another page of the same topic follows, lines beginning with "#"
// outside any topic are remarks. Everything else is page text.
//
// usage: helpgen SOURCE OUT.ndx OUT.hlp [REQUIRED_KEY...]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr size_t max_page_lines = 22;  // rows 0 to 21; row 22 holds the prompt
constexpr size_t max_line_cols = 78;   // the help window's width
constexpr size_t max_pages = 255;
constexpr size_t max_topics = 255;
constexpr size_t max_key_line = 24;    // "%" + key + CR LF

struct topic {
  std::string key;
  // Kept because an empty page is reported after the whole source has been read, when the current
  // line number no longer points at the topic.
  int source_line;
  // Holds at least one page from the moment the topic is added, so pages.back() is valid
  // throughout parse.
  std::vector<std::vector<std::string>> pages;
};

struct failure {
  std::string text;
};

[[noreturn]] void fail(const std::string& source, int line, const std::string& what) {
  throw failure{source + ":" + std::to_string(line) + ": " + what};
}

// Removes blank lines at the end of a page but keeps those at its top. A page of blank lines alone
// becomes empty, which parse then rejects.
void end_page(std::vector<std::string>& page) {
  while (!page.empty() && page.back().empty()) page.pop_back();
}

std::vector<topic> parse(const std::string& source, std::istream& in) {
  std::vector<topic> topics;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The source is opened in binary mode, so lines ending in CR LF still carry their CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("@topic", 0) == 0) {
      // The key starts at index 7, after "@topic ". A bare "@topic" gets an empty key and fails
      // below; "@topics" fails because index 6 is not a blank.
      std::string key = line.size() > 7 ? line.substr(7) : "";
      if (line.size() > 6 && line[6] != ' ') fail(source, number, "expected \"@topic KEY\"");
      if (key.empty() || key.find_first_of(" \t") != std::string::npos)
        fail(source, number, "a topic key is one word");
      // The 3 counts "%", CR and LF, so the longest key has 21 characters.
      if (key.size() + 3 > max_key_line) fail(source, number, "topic key too long");
      for (const topic& t : topics)
        if (t.key == key) fail(source, number, "topic \"" + key + "\" defined twice");
      if (topics.size() == max_topics) fail(source, number, "more than 255 topics");
      topics.push_back({key, number, {{}}});
      continue;
    }
    if (topics.empty()) {
      if (line.empty() || line[0] == '#') continue;
      fail(source, number, "text before the first @topic");
    }
    std::vector<std::string>& page = topics.back().pages.back();
    if (line == "----") {
      end_page(page);
      if (topics.back().pages.size() == max_pages) fail(source, number, "more than 255 pages");
      topics.back().pages.push_back({});
      continue;
    }
    // Unsigned, so that bytes from 0x80 up compare as large values and not as negative ones. Tabs
    // are refused too.
    for (unsigned char ch : line)
      if (ch < 0x20 || ch > 0x7E) fail(source, number, "only printable ASCII is allowed");
    if (line.size() > max_line_cols)
      fail(source, number, "line longer than 78 columns (" + std::to_string(line.size()) + ")");
    // generate writes these two lines itself to end a page and a topic, so the same line in the
    // text would cut the page short.
    if (line == ".cp" || line == "*END*") fail(source, number, "text line reads as a marker");
    page.push_back(line);
    // Tested before trailing blanks are trimmed, so a 23rd line fails even when it is blank.
    if (page.size() > max_page_lines) fail(source, number, "page longer than 22 lines");
  }
  for (topic& t : topics) {
    // No "----" follows the last page of a topic, so it is trimmed here.
    end_page(t.pages.back());
    for (const auto& page : t.pages)
      if (page.empty()) fail(source, t.source_line, "topic \"" + t.key + "\" has an empty page");
  }
  return topics;
}

// The help text and the index, CR LF throughout, offsets counted as written.
void generate(const std::vector<topic>& topics, std::string& index, std::string& text) {
  for (const topic& t : topics) {
    // The size before the topic is appended is its offset. If the first topic is the single line
    // "Hello", it takes 7 bytes plus 7 for the end marker, and the second topic starts at 14.
    index += "%" + t.key + "\r\n" + std::to_string(text.size()) + "\r\n";
    for (size_t p = 0; p < t.pages.size(); ++p) {
      for (const std::string& line : t.pages[p]) text += line + "\r\n";
      text += p + 1 < t.pages.size() ? ".cp\r\n" : "*END*\r\n";
    }
  }
}

void write_file(const std::string& name, const std::string& bytes) {
  // Binary mode keeps CR LF as given; a translated line end would shift the offsets in the index.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing flushes the buffer, so the test below also catches a write that fails this late.
  out.close();
  if (!out) throw failure{"cannot write " + name};
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: helpgen SOURCE OUT.ndx OUT.hlp [REQUIRED_KEY...]\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw failure{std::string("cannot read ") + argv[1]};
    std::vector<topic> topics = parse(argv[1], in);
    std::set<std::string> keys;
    for (const topic& t : topics) keys.insert(t.key);
    // Required keys are given without "%" and are checked before either output is opened, so a
    // missing topic leaves existing files as they were.
    for (int i = 4; i < argc; ++i)
      if (!keys.count(argv[i])) throw failure{std::string(argv[1]) + ": no topic \"" + argv[i] + "\""};
    std::string index, text;
    generate(topics, index, text);
    // The text goes first: if it cannot be written, the index is not touched.
    write_file(argv[3], text);
    write_file(argv[2], index);
  } catch (const failure& f) {
    std::cerr << "helpgen: " << f.text << "\n";
    return 1;
  }
  return 0;
}
