/*
 * Gathers the facts that let an answer be traced and repeated, and files them on a report page.
 * record_add_facts appends them to result.record, and record_html copies that record into the
 * page, so the facts must be added first to appear in the page's answer. Both take program, time
 * and command from the same record_context, so the two places agree.
 */
#include "orderstat/answer_record.h"

#include <ctime>

#include "orderstat/file_digest.h"
#include "orderstat/report_html.h"

namespace {
void add(out_report& record, const char* key, const char* label, const out_cell& cell) {
  record.fields.push_back({key, label, cell, 0, out_where::record});
}

// Blanks and tabs would be invisible in the report, so they are named; 0 reads the same as a
// blank. Other delimiters, such as a comma, are shown as they are.
std::string delimiter_text(char delimiter) {
  if (delimiter == ' ' || delimiter == 0) return "blanks and tabs";
  if (delimiter == '\t') return "tab";
  return std::string(1, delimiter);
}

void add_file_facts(out_report& record, const cmd_data& data) {
  // Without a path there is no file to digest. The size and SHA-256 fields are still added, with
  // empty cells, so the record keeps the same keys, and a failed digest ends the same way.
  const file_digest d = data.path.empty() ? file_digest{false, 0, {}} : file_digest_of(data.path);
  add(record, "file_size", "file size (bytes)", d.ok ? cell_count(d.size) : cell_none());
  add(record, "file_sha256", "file SHA-256", d.ok ? cell_text(d.sha256) : cell_none());
  add(record, "column", "column read", cell_count(data.used.column));
  add(record, "delimiter", "delimiter", cell_text(delimiter_text(data.used.delimiter)));
  add(record, "decimal_comma", "decimal comma", cell_text(data.used.decimal_comma ? "yes" : "no"));
  add(record, "values", "values read", cell_count(data.values.size));
}
}  // namespace

std::string record_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // Converts to UTC, which the Z in the format promises, and fills a local struct instead of the
  // static one that gmtime shares.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string record_command(int argc, char** argv) {
  // The fixed name replaces argv[0], so the path the program was started by does not enter the
  // record.
  std::string line = "orderstat";
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // An empty word is not plain: it becomes '' and so stays visible as an argument.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789-_.,/%+=:@") == std::string::npos;
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    for (char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    line += " " + (plain ? word : quoted + "'");
  }
  return line;
}

void record_add_facts(cmd_result& result, const record_context& context) {
  // Answers that read no data have no file facts and get just the program, time and command.
  if (result.data) add_file_facts(result.record, *result.data);
  add(result.record, "program", "program", cell_text(context.program));
  add(result.record, "time", "answered at", cell_text(context.time));
  add(result.record, "command", "command line", cell_text(context.command));
}

std::string record_html(const cmd_result& result, const std::string& subcommand,
                        const record_context& context) {
  report_page page;
  page.title = "orderstat " + subcommand;
  page.question = result.question;
  page.command = context.command;
  page.answer = result.record;
  // The picture is computed here, on demand, so an answer whose page is never built does not pay
  // for it.
  if (result.picture) page.svg = svg_render(result.picture());
  page.program = context.program;
  page.time = context.time;
  return html_render(page);
}
