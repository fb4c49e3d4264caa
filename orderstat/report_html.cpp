/*
 * Builds one HTML string from a report_page: html_render writes the title, question and command,
 * then the answer's tables, its formula, the picture and the footer. The field keyed "formula" is
 * kept out of the value table and shown in a section of its own. Text from the page goes through
 * html_escape once on its way in, while page.svg is inserted as markup and so must already be
 * escaped, as svg_render's result is. The functions share no state but the constant style sheet.
 */
#include "orderstat/report_html.h"

#include "orderstat/output.h"

namespace {
// Also styles the inline picture: the class names here must match those the SVG code writes. SVG
// fills a path by default, so without fill:none the curve would become a solid shape.
const char* const style =
    "body{font:11pt/1.45 'DejaVu Sans',sans-serif;color:#111;max-width:190mm;margin:12mm auto;"
    "padding:0 6mm}h1{font-size:16pt;margin:0 0 2mm}h2{font-size:12pt;margin:6mm 0 2mm;"
    "border-bottom:1px solid #999}table{border-collapse:collapse;width:100%;table-layout:fixed;"
    "margin-bottom:3mm}td,th{border:1px solid #bbb;padding:1mm 2mm;text-align:left;"
    "vertical-align:top;overflow-wrap:anywhere}table.answer th:first-child{width:28%}"
    "th{background:#eee}td.full,code,pre{font-family:'DejaVu Sans Mono',monospace;"
    "font-size:9.5pt;word-break:break-all}pre{white-space:pre-wrap;background:#f6f6f6;"
    "padding:2mm;border:1px solid #ddd}svg{width:100%;height:auto;font-size:12px;"
    "font-family:'DejaVu Sans',sans-serif}.axis{stroke:#222;fill:none}"
    ".curve{stroke:#1f4e9c;stroke-width:2;fill:none}.dot{fill:#1f4e9c}"
    ".level{stroke:#c0392b;stroke-width:1.5;stroke-dasharray:6 4}.level-text{fill:#c0392b}"
    ".mark{stroke:#1e7d32;stroke-width:1.5}.mark-text{fill:#1e7d32}.title{font-weight:bold}"
    "footer{margin-top:6mm;font-size:9pt;color:#444}"
    "@page{size:A4;margin:15mm}@media print{body{margin:0;max-width:none;padding:0}"
    "tr,svg{break-inside:avoid}h2{break-after:avoid}}";

// The tag goes in unescaped and again into the closing tag, so it must be a bare name; cells with
// a class attribute are written out by hand instead.
std::string element(const char* tag, const std::string& text) {
  return std::string("<") + tag + ">" + html_escape(text) + "</" + tag + ">";
}

// A cell as the page shows it: words as they are, for html_escape's one rule on odd bytes.
std::string page_text(const out_cell& cell) {
  return cell.kind == out_kind::text ? cell.text : out_cell_text(cell);
}

// A value's two forms: as the answer shows it, and in full precision.
std::string value_row(const std::string& name, const out_cell& cell) {
  // Kinds text and none leave the third cell blank, but it is still written so that the row keeps
  // the header's three columns.
  const bool words = cell.kind == out_kind::text || cell.kind == out_kind::none;
  return "<tr>" + element("th", name) + element("td", page_text(cell)) + "<td class='full'>" +
         html_escape(words ? std::string() : out_cell_full(cell)) + "</td></tr>";
}

std::string answer_table(const out_report& answer) {
  std::string out = "<table class='answer'><tr><th>value</th><th>as shown</th><th>full precision</th></tr>";
  for (const auto& f : answer.fields)
    if (f.key != "formula") out += value_row(f.label.empty() ? f.key : f.label, f.cell);
  return out + "</table>";
}

std::string rows_table(const out_report& answer) {
  if (answer.rows.empty()) return {};
  std::string out = "<table><tr>";
  // Two header cells per column, because each value below fills two; a row's cells must therefore
  // come in the order of the columns.
  for (const auto& c : answer.columns) out += element("th", c.label) + "<th>full precision</th>";
  out += "</tr>";
  for (const auto& row : answer.rows) {
    out += "<tr>";
    for (const auto& cell : row)
      out += element("td", page_text(cell)) + "<td class='full'>" +
             html_escape(out_cell_full(cell)) + "</td>";
    out += "</tr>";
  }
  return out + "</table>";
}

// Reads the cell's text directly, so the formula has to be a text cell. Its line feeds survive
// html_escape and show in the pre element. Without such a field the page keeps the Formula heading
// with nothing under it.
std::string formula_of(const out_report& answer) {
  for (const auto& f : answer.fields)
    if (f.key == "formula") return "<pre>" + html_escape(f.cell.text) + "</pre>";
  return {};
}
}  // namespace

std::string html_escape(const std::string& raw) {
  const std::string text = out_valid_utf8(raw);
  std::string out;
  for (char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass the < 0x20 test, so
    // accented letters would turn into U+FFFD.
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '&') out += "&amp;";
    else if (ch == '"') out += "&quot;";
    else if (ch == '\'') out += "&#39;";
    else if ((byte < 0x20 && ch != '\n' && ch != '\t') || byte == 0x7F) out += "\xEF\xBF\xBD";
    else out += ch;
  }
  return out;
}

std::string html_render(const report_page& page) {
  return "<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'><title>" +
         html_escape(page.title) + "</title><style>" + style + "</style></head><body>" +
         element("h1", page.title + ": validation record") + element("h2", "Question") +
         element("p", page.question) + "<p><code>" + html_escape(page.command) + "</code></p>" +
         element("h2", "Answer") + answer_table(page.answer) + rows_table(page.answer) +
         element("h2", "Formula") + formula_of(page.answer) +
         (page.svg.empty() ? std::string() : element("h2", "Picture") + page.svg) +
         "<footer>" + html_escape(page.program) + " &middot; answered " + html_escape(page.time) +
         "</footer></body></html>\n";
}
