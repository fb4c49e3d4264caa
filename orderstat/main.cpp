// orderstat: distribution-free sample sizes, ranks, contents and limits from the command line.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orderstat/commands.h"
#include "orderstat/level_text.h"
#include "orderstat/sample_size.h"

namespace {
// The command line's texts; numbers are read by level_text so that 95, 95% and 0.95 agree.
struct arguments {
  std::string n, r = "1", s = "n", confidence, threshold = "50%", level, outside, lower, upper;
  std::string content;                // size, ranks and limits: one content
  std::vector<std::string> contents;  // confidence: several
  std::string format = "text", file = "-", column = "1", delimiter;
  bool two_sided = false, upper_side = false, lower_side = false;
};

// A usage or input fault, told in one line.
struct bad_input {
  std::string what;
};

double level_of(const std::string& option, const std::string& text) {
  double value = 0.0;
  std::string why;
  if (!level_parse(text, value, why)) throw bad_input{option + ": " + why};
  return value;
}

int64_t count_of(const std::string& option, const std::string& text, int64_t least, int64_t most,
                 int64_t none_value = -1) {
  int64_t value = 0;
  std::string why;
  if (!count_parse(text, least, most, none_value, value, why)) throw bad_input{option + ": " + why};
  return value;
}

// An upper rank: a number, "none" (n + 1), "n" or "n-K".
int64_t upper_rank_of(const std::string& text, int64_t n) {
  if (text.size() >= 1 && text[0] == 'n' && text != "none") {
    if (text == "n") return n;
    if (text == "n+1") return n + 1;
    if (text[1] != '-')
      throw bad_input{"-s: '" + text + "' is not a rank (use a number, n, n-K or none)"};
    return n - count_of("-s", text.substr(2), 0, n - 1);
  }
  return count_of("-s", text, 1, n + 1, n + 1);
}

out_format format_of(const std::string& text) {
  if (text == "csv") return out_format::csv;
  if (text == "json") return out_format::json;
  return out_format::text;
}

rank_side side_of(const arguments& a) {
  if (a.upper_side) return rank_side::upper;
  if (a.lower_side) return rank_side::lower;
  return rank_side::two_sided;
}

const char* const program_text =
    "orderstat: distribution-free tolerance intervals and percentile bounds from order\n"
    "statistics X(1) <= ... <= X(n) of a sample from any continuous distribution.\n";

const char* const content_help = "probability content to cover (0.9, 90 or 90%)";
const char* const confidence_help = "confidence (0.95, 95 or 95%)";

const char* const footer_text =
    "Contents, confidences and levels are proportions (0.95) or percentages (95 or 95%):\n"
    "a number above 1 is a percentage, so write 1% or 0.01 for one percent.\n"
    "Exit status: 0 answered, 1 no interval or sample size reaches the confidence asked,\n"
    "2 usage or input error (one line on standard error).\n"
    "Run 'orderstat SUBCOMMAND --help' for each question; see also orderstat(1).";

void add_format(CLI::App* sub, arguments& a) {
  sub->add_option("--format", a.format, "text (aligned, for people), csv or json (full precision)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->capture_default_str();
}

void add_sides(CLI::App* sub, arguments& a) {
  auto* two = sub->add_flag("--two-sided", a.two_sided, "both limits X(r) and X(s) (the default)");
  auto* up = sub->add_flag("--upper", a.upper_side, "an upper limit only: (-inf, X(s)]");
  auto* low = sub->add_flag("--lower", a.lower_side, "a lower limit only: [X(r), +inf)");
  two->excludes(up)->excludes(low);
  up->excludes(low);
}

void add_interval(CLI::App* sub, arguments& a) {
  sub->add_option("-n", a.n, "sample size")->type_name("N")->required();
  sub->add_option("-r", a.r, "lower order statistic X(r); 0 or none: no lower limit")
      ->type_name("R")
      ->capture_default_str();
  sub->add_option("-s", a.s,
                  "upper order statistic X(s): a number, n or n-K; n+1 or none: no\nupper limit")
      ->type_name("S")
      ->capture_default_str();
}

void interval_of(const arguments& a, int64_t& n, int64_t& r, int64_t& s) {
  n = count_of("-n", a.n, 1, size_limit);
  r = count_of("-r", a.r, 0, n, 0);
  s = upper_rank_of(a.s, n);
  if (s <= r) throw bad_input{"-s must be greater than -r"};
}

int report(const cmd_result& result) {
  std::fputs(result.out.c_str(), stdout);
  // An answer that did not reach its reader is no answer: a full disk or a closed pipe.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "orderstat: standard output: %s\n", std::strerror(errno));
    return status_bad_input;
  }
  if (!result.error.empty()) std::fprintf(stderr, "orderstat: %s\n", result.error.c_str());
  return result.status;
}

// One line for a command-line fault, with where to look.
int usage_fault(const std::string& what, const std::string& where) {
  std::string line = what;
  for (char& c : line)
    if (c == '\n') c = ' ';
  std::fprintf(stderr, "orderstat: %s (see orderstat %s--help)\n", line.c_str(), where.c_str());
  return status_bad_input;
}
}  // namespace

int main(int argc, char** argv) {
  arguments a;
  CLI::App app{program_text, "orderstat"};
  app.set_version_flag("--version", std::string("orderstat ") + ORDERSTAT_VERSION);
  app.require_subcommand(1);
  app.footer(footer_text);

  auto* confidence =
      app.add_subcommand("confidence", "confidence that [X(r), X(s)] holds each content");
  add_interval(confidence, a);
  confidence
      ->add_option("--content", a.contents,
                   "contents, several allowed (default: 20,40,60,80,90,95,99)")
      ->type_name("C")
      ->delimiter(',');
  add_format(confidence, a);
  confidence->footer(
      "r = 0 is no lower limit, s = n + 1 no upper limit; -r defaults to 1 and -s to n.\n"
      "Text shows confidences to one decimal, as covercal does; csv and json carry full\n"
      "precision.\n"
      "Example: orderstat confidence -n 59 -r 0 -s 59 --content 95");

  auto* content =
      app.add_subcommand("content", "the content that [X(r), X(s)] guarantees at a confidence");
  add_interval(content, a);
  content->add_option("--confidence", a.confidence, "confidence (0.9, 90 or 90%)")
      ->type_name("G")
      ->required();
  add_format(content, a);
  content->footer(
      "Example: what content does [X(1), X(n)] of 59 guarantee at 90%?\n"
      "  orderstat content -n 59 -r 1 -s n --confidence 90");

  auto* size = app.add_subcommand("size", "the smallest sample size for a content at a confidence");
  size->add_option("--content", a.content, content_help)->type_name("C")->required();
  size->add_option("--confidence", a.confidence, confidence_help)->type_name("G")->required();
  auto* outside =
      size->add_option("--outside", a.outside, "observations left outside in total (default 2)")
          ->type_name("K");
  auto* below =
      size->add_option("--lower", a.lower, "left below: lower limit X(A); none: no lower limit")
          ->type_name("A");
  auto* above =
      size->add_option("--upper", a.upper, "left above: upper limit X(n+1-B); none: no upper limit")
          ->type_name("B");
  outside->excludes(below)->excludes(above);
  add_format(size, a);
  size->footer(
      "--outside K splits K as evenly as possible (an odd one above); --lower A --upper B\n"
      "leaves A below and B above (a missing one is none). K = 2 is [X(1), X(n)].\n"
      "Examples: how many parts for 95% content at 95% confidence?\n"
      "  orderstat size --content 95 --confidence 95                 # [X(1), X(n)]: 93\n"
      "  orderstat size --content 95 --confidence 95 --upper 1       # (-inf, X(n)]: 59\n"
      "  orderstat size --content 90 --confidence 95 --lower 1 --upper 2   # [X(1), X(n-1)]");

  auto* ranks =
      app.add_subcommand("ranks", "the narrowest interval of n that reaches a confidence");
  ranks->add_option("-n", a.n, "sample size")->type_name("N")->required();
  ranks->add_option("--content", a.content, content_help)->type_name("C")->required();
  ranks->add_option("--confidence", a.confidence, confidence_help)->type_name("G")->required();
  add_sides(ranks, a);
  add_format(ranks, a);
  ranks->footer(
      "It leaves the most observations outside, split as evenly as possible (an odd one\n"
      "above), while the confidence still reaches the one asked; exit status 1 when n is\n"
      "too small for any interval.\n"
      "Example: which ranks with my 120 results for 90% content at 95% confidence?\n"
      "  orderstat ranks -n 120 --content 90 --confidence 95");

  auto* percentile =
      app.add_subcommand("percentile", "upper confidence bounds X(k) for a percentile");
  percentile->add_option("-n", a.n, "sample size")->type_name("N")->required();
  percentile
      ->add_option("--level", a.level, "percentile level (0.95, 95 or 95%: the 95th percentile)")
      ->type_name("P")
      ->required();
  auto* pct_conf = percentile
                       ->add_option("--confidence", a.confidence,
                                    "only the smallest k whose X(k) bounds it at this confidence")
                       ->type_name("G");
  auto* pct_thr = percentile
                      ->add_option("--threshold", a.threshold,
                                   "sweep X(n), X(n-1), ... until the confidence falls below this")
                      ->type_name("T");
  pct_thr->capture_default_str();
  pct_conf->excludes(pct_thr);
  add_format(percentile, a);
  percentile->footer(
      "X(k) lies above the percentile with confidence P(Binomial(n, level) <= k - 1).\n"
      "Examples: orderstat percentile -n 59 --level 95 --threshold 90\n"
      "          orderstat percentile -n 200 --level 90 --confidence 95");

  auto* limits = app.add_subcommand("limits", "tolerance limits from a file of measurements");
  limits->add_option("file", a.file, "the data file; -: standard input")
      ->type_name("FILE")
      ->capture_default_str();
  limits->add_option("--content", a.content, content_help)->type_name("C")->required();
  limits->add_option("--confidence", a.confidence, confidence_help)->type_name("G")->required();
  add_sides(limits, a);
  limits->add_option("--column", a.column, "column number (from 1) or header name")
      ->type_name("K")
      ->capture_default_str();
  limits
      ->add_option("--delimiter", a.delimiter,
                   "field separator: one character, tab or space (default: a comma\n"
                   "if the first line has one, else blanks and tabs)")
      ->type_name("D");
  add_format(limits, a);
  limits->footer(
      "One number a line, or one column of a CSV or whitespace table. Blank lines and lines\n"
      "starting with # are skipped, and the first other line may be a header. Any other line\n"
      "that is not a finite number is an error naming the file and line (exit status 2).\n"
      "Ranks are chosen as 'orderstat ranks' does; ties keep them and are counted.\n"
      "Example: orderstat limits data.csv --column 2 --content 90 --confidence 95");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string where;
    for (auto* sub : app.get_subcommands()) where = sub->get_name() + " ";
    const std::string names = "confidence, content, size, ranks, percentile or limits";
    if (app.get_subcommands().empty() && argc < 2)
      return usage_fault("a subcommand is needed: " + names, "");
    // CLI11 reads options before the subcommand as the program's own, and says only that
    // one is missing or unexpected; tell where they belong.
    if (argv[1][0] == '-')
      return usage_fault("the subcommand comes first: orderstat SUBCOMMAND [OPTIONS]", "");
    if (app.get_subcommands().empty())
      return usage_fault("'" + std::string(argv[1]) + "' is not a subcommand: use " + names, "");
    return usage_fault(e.what(), where);
  }

  CLI::App* chosen = app.get_subcommands().front();
  const std::string name = chosen->get_name();
  try {
    const out_format format = format_of(a.format);
    if (chosen == confidence || chosen == content) {
      int64_t n = 0, r = 0, s = 0;
      interval_of(a, n, r, s);
      if (chosen == content)
        return report(cmd_content(n, r, s, level_of("--confidence", a.confidence), format));
      std::vector<double> levels;
      for (const auto& text : a.contents) levels.push_back(level_of("--content", text));
      return report(cmd_confidence(n, r, s, a.contents.empty() ? dialogue_levels : levels, format));
    }
    if (chosen == size) {
      const double c = level_of("--content", a.content);
      const double g = level_of("--confidence", a.confidence);
      if (!a.lower.empty() || !a.upper.empty()) {
        const int64_t lo = a.lower.empty() ? 0 : count_of("--lower", a.lower, 0, size_limit, 0);
        const int64_t up = a.upper.empty() ? 0 : count_of("--upper", a.upper, 0, size_limit, 0);
        if (lo + up < 1)
          throw bad_input{"--lower and --upper: at least one observation must be left outside"};
        return report(cmd_size(c, g, lo, up, false, format));
      }
      const int64_t k = a.outside.empty() ? 2 : count_of("--outside", a.outside, 1, size_limit);
      return report(cmd_size(c, g, k, 0, true, format));
    }
    if (chosen == ranks) {
      const int64_t n = count_of("-n", a.n, 1, size_limit);
      return report(cmd_ranks(n, level_of("--content", a.content),
                              level_of("--confidence", a.confidence), side_of(a), format));
    }
    if (chosen == percentile) {
      const int64_t n = count_of("-n", a.n, 1, size_limit);
      const double p = level_of("--level", a.level);
      const double g = a.confidence.empty() ? 0.0 : level_of("--confidence", a.confidence);
      const double t = a.confidence.empty() ? level_of("--threshold", a.threshold) : 0.0;
      return report(cmd_percentile(n, p, g, t, format, stdout));
    }
    data_layout layout;
    // A column is a number from 1, or else the name of a header field.
    if (!a.column.empty() && a.column.find_first_not_of("0123456789") == std::string::npos)
      layout.column = count_of("--column", a.column, 1, 1000000);
    else
      layout.column_name = a.column;
    if (a.delimiter == "tab" || a.delimiter == "\\t")
      layout.delimiter = '\t';
    else if (a.delimiter == "space")
      layout.delimiter = ' ';
    else if (a.delimiter.size() == 1)
      layout.delimiter = a.delimiter[0];
    else if (!a.delimiter.empty())
      throw bad_input{"--delimiter: '" + a.delimiter + "' is not one character, tab or space"};
    const double c = level_of("--content", a.content);
    const double g = level_of("--confidence", a.confidence);
    const bool from_stdin = a.file == "-";
    std::unique_ptr<FILE, int (*)(FILE*)> file(
        from_stdin ? nullptr : std::fopen(a.file.c_str(), "rb"), &std::fclose);
    if (!from_stdin && !file)
      return report({status_bad_input, {}, a.file + ": " + std::strerror(errno)});
    return report(cmd_limits(from_stdin ? stdin : file.get(),
                             from_stdin ? "(standard input)" : a.file, layout, c, g, side_of(a),
                             format));
  } catch (const bad_input& fault) {
    return usage_fault(fault.what, name + " ");
  } catch (const std::exception& fault) {
    // Boost.Math gives up only on values far in the tails, such as a confidence of 1e-300.
    return report({status_bad_input, {}, "cannot compute this: " + std::string(fault.what())});
  }
}
