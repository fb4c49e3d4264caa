// The validation record of one answer as a self-contained, printable HTML page: no script,
// no outside files, every text escaped.
#pragma once
#include <string>
#include <vector>

#include "orderstat/output.h"
#include "orderstat/report_svg.h"

// What the page holds.
struct report_page {
  std::string title;      // the subcommand, e.g. "orderstat size"
  std::string question;   // the question in words
  std::string command;    // the command line, quoted as a shell reads it
  out_report answer;      // every named value, the table rows, the formula among them
  std::string svg;        // the picture, inline
  std::string program;    // name and version
  std::string time;       // when it was answered (UTC, ISO 8601)
};

// Text made safe inside HTML elements and attributes. The page's one rule for odd bytes:
// control characters but tab and line feed, DEL and bytes that are no UTF-8 become U+FFFD.
std::string html_escape(const std::string& text);
// The whole page, UTF-8.
std::string html_render(const report_page& page);
