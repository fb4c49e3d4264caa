// orderstat: distribution-free sample sizes, ranks, contents, limits, quantile and
// prediction intervals from the command line.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orderstat/answer_record.h"
#include "orderstat/commands.h"
#include "orderstat/level_text.h"
#include "orderstat/prediction.h"
#include "orderstat/reach_rule.h"
#include "orderstat/report_file.h"
#include "orderstat/sample_size.h"

namespace {
// A usage or input fault, told in one line.
struct bad_input {
  // Begins with the option's name where one option is at fault. Thrown while a runner works and
  // caught in main, which ends the run through usage_fault.
  std::string what;
};

// Runs a subcommand once the command line is parsed; returns the exit status.
using runner = std::function<int()>;

// Turns level_parse's false into a bad_input with the option's name in front, so a caller can use
// the returned value without a check of its own.
double level_of(const std::string& option, const std::string& text) {
  double value = 0.0;
  std::string why;
  if (!level_parse(text, value, why)) throw bad_input{option + ": " + why};
  return value;
}

// The bounds are inclusive. With none_value left at -1 the word "none" is refused; a caller that
// accepts it passes the number it stands for, as ranks_of does with 0 for -r.
int64_t count_of(const std::string& option, const std::string& text, int64_t least, int64_t most,
                 int64_t none_value = -1) {
  int64_t value = 0;
  std::string why;
  if (!count_parse(text, least, most, none_value, value, why)) throw bad_input{option + ": " + why};
  return value;
}

// An upper rank: a number, "none" (n + 1), "n" or "n-K".
int64_t upper_rank_of(const std::string& text, int64_t n) {
  // "none" begins with n too and must stay out of this branch; the last line of the function turns
  // it into n + 1.
  if (text.size() >= 1 && text[0] == 'n' && text != "none") {
    if (text == "n") return n;
    if (text == "n+1") return n + 1;
    // The bare "n" has returned above, so the text has a second character here.
    if (text[1] != '-')
      throw bad_input{"-s: '" + text + "' is not a rank (use a number, n, n-K or none)"};
    // K runs from 0 to n - 1, which keeps the rank within 1 to n. With n = 59, "n-2" gives 57 and
    // "n-59" is refused.
    return n - count_of("-s", text.substr(2), 0, n - 1);
  }
  return count_of("-s", text, 1, n + 1, n + 1);
}

// -r and -s of n, checked against each other.
std::pair<int64_t, int64_t> ranks_of(const std::string& r_text, const std::string& s_text,
                                     int64_t n) {
  const int64_t r = count_of("-r", r_text, 0, n, 0);
  const int64_t s = upper_rank_of(s_text, n);
  // Equal ranks are refused as well as crossed ones. With n = 59, -r 59 and -s n fail, while -r 59
  // and -s none pass as 59 and 60.
  if (s <= r) throw bad_input{"-s must be greater than -r"};
  return {r, s};
}

// The IsMember check in add_format lets only text, csv and json through, so the last line stands
// for "text". A new format needs a change in both places, or it would be answered as text.
out_format format_of(const std::string& text) {
  if (text == "csv") return out_format::csv;
  if (text == "json") return out_format::json;
  return out_format::text;
}

// As in format_of, what falls through is the one word left by the check in add_sides, "two".
rank_side side_of(const std::string& text) {
  if (text == "upper") return rank_side::upper;
  if (text == "lower") return rank_side::lower;
  return rank_side::two_sided;
}

// What every subcommand shares: its format, where its report goes, and the record's facts.
struct run_options {
  // `report` empty means that no page was asked for. `format` repeats the subcommand's own format
  // string, which report() has no access to.
  std::string format = "text", report, subcommand;
  record_context context;
};

// One object for the whole run, made at the first call. add_format binds --report to a string
// inside it, so it has to outlive the parsing, which a function's static does.
run_options& run() {
  static run_options options;
  return options;
}

// One line on standard error; a file name's control bytes and stray bytes show as '?'.
void say(const std::string& line) {
  // The message goes in through %s and not as the format itself, so a percent sign in it, as in
  // 95%, is printed as it stands.
  std::fprintf(stderr, "orderstat: %s\n", out_shown(line).c_str());
}

// Writes the report page; false with a reason on standard error when it cannot.
bool write_report(const cmd_result& result) {
  std::string error;
  if (report_write(run().report, record_html(result, run().subcommand, run().context), error))
    return true;
  say(error);
  return false;
}

// The runners end here with their result, and the value returned is the exit status. The order
// matters: the facts go into the record first, as json and the page are made from it; then the
// answer goes to standard output, the error line to standard error, and the page comes last.
int report(cmd_result result) {
  const bool json = run().format == "json";
  if (result.status == status_answered && (json || !run().report.empty())) {
    record_add_facts(result, run().context);
    // Rendered only now so that the json holds the facts just added. A result marked as streamed
    // keeps the `out` it came with.
    if (json && !result.streamed) result.out = out_render(result.record, out_format::json);
  }
  std::fputs(result.out.c_str(), stdout);
  // An answer that did not reach its reader is no answer: a full disk or a closed pipe.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    say(std::string("standard output: ") + std::strerror(errno));
    return status_bad_input;
  }
  if (!result.error.empty()) say(result.error);
  // Only an answered question gets a page. When the page cannot be written the exit status says
  // so, although the answer is already on standard output.
  if (result.status == status_answered && !run().report.empty() && !write_report(result))
    return status_bad_input;
  return result.status;
}

const char* const program_text =
    "orderstat: distribution-free tolerance, quantile and prediction intervals from order\n"
    "statistics X(1) <= ... <= X(n) of a sample from any continuous distribution.\n"
    "An interval [X(r), X(s)] has r - 1 observations below it and n - s above it.\n";

const char* const content_help = "probability content to cover (0.9, 90 or 90%)";
const char* const confidence_help = "confidence (0.95, 95 or 95%)";

const char* const footer_text =
    "Contents, confidences and levels are proportions (0.95) or percentages (95 or 95%):\n"
    "a number above 1 is a percentage, so write 1% or 0.01 for one percent.\n"
    "Exit status: 0 answered, 1 no interval or sample size reaches the confidence asked,\n"
    "2 usage or input error (one line on standard error).\n"
    "Run 'orderstat SUBCOMMAND --help' for each question; see also orderstat(1).";

const char* const subcommand_names =
    "confidence, content, size, ranks, quantile, predict, percentile or limits";

// A given --format is stored twice: in the subcommand's own string, which its runner hands to
// format_of, and through each() in run().format, which report() reads. Left out, both keep their
// default "text", so the two defaults have to agree.
void add_format(CLI::App* sub, std::string& format) {
  sub->add_option("--format", format, "text (aligned, for people), csv or json (full precision)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->each([](const std::string& value) { run().format = value; })
      ->capture_default_str();
  // The subcommands share this one string; as main requires exactly one subcommand, no two of them
  // compete for it.
  sub->add_option("--report", run().report,
                  "also write the answer's validation record to FILE.html: a page with\n"
                  "the question, the answer, the formula and a picture, to print or file")
      ->type_name("FILE.html");
}


// Returns the option so that a caller can forbid it beside others, as size and predict do with
// excludes().
CLI::Option* add_sides(CLI::App* sub, std::string& sides) {
  return sub
      ->add_option("--sides", sides,
                   "two: [X(r), X(s)]; upper: (-inf, X(s)], an upper limit only;\n"
                   "lower: [X(r), +inf), a lower limit only")
      ->type_name("SIDES")
      ->check(CLI::IsMember({"two", "upper", "lower"}))
      ->capture_default_str();
}

// The defaults shown in the help are what `r` and `s` hold at this call, so they must be set
// before it.
void add_ranks(CLI::App* sub, std::string& r, std::string& s) {
  sub->add_option("-r", r, "lower order statistic X(r); 0 or none: no lower limit")
      ->type_name("R")
      ->capture_default_str();
  sub->add_option("-s", s,
                  "upper order statistic X(s): a number, n or n-K; n+1 or none: no\nupper limit")
      ->type_name("S")
      ->capture_default_str();
}

// Where the measurements come from, for limits, quantile and predict.
struct file_options {
  // "-" is both standard input and the sign that no file was named: quantile and predict compare
  // with it when -n is given.
  std::string file = "-", column = "1", delimiter;
  bool decimal_comma = false;
  // The two options are kept so that layout_of can ask whether they were typed; the text alone
  // cannot tell "--column 1" from the default "1".
  CLI::Option* column_option = nullptr;
  CLI::Option* delimiter_option = nullptr;
};

// CLI11 writes into `f` while parsing, after this function has returned, so `f` must live at least
// that long and must not move.
void add_file_options(CLI::App* sub, file_options& f) {
  sub->add_option("file", f.file, "the data file; -: standard input")
      ->type_name("FILE")
      ->capture_default_str();
  f.column_option = sub->add_option("--column", f.column, "column number (from 1) or header name")
                        ->type_name("K")
                        ->capture_default_str();
  f.delimiter_option =
      sub->add_option("--delimiter", f.delimiter,
                      "field separator: one character, tab or space (default: ';' or ','\n"
                      "when it splits the first lines alike, else blanks and tabs)")
          ->type_name("D");
  sub->add_flag("--decimal-comma", f.decimal_comma,
                "read 3,5 as 3.5; fields are then separated by ';' (if the first\n"
                "line has one), or by blanks and tabs");
}

// Turns the options into a layout or throws bad_input. A --column of digits alone is a position,
// so "2" is the second column while "2a" is looked up as a name; a header field called "2" can
// only be reached by its position.
data_layout layout_of(const file_options& f) {
  // Without --delimiter no branch below sets a separator. The later test against 0 has to come
  // before strchr, which finds the null that ends its list when asked for character 0, and would
  // so refuse a run that names no separator.
  data_layout layout;
  // A column is a number from 1, or else the name of a header field.
  if (!f.column.empty() && f.column.find_first_not_of("0123456789") == std::string::npos)
    layout.column = count_of("--column", f.column, 1, 1000000);
  else
    layout.column_name = f.column;
  // The second form is the two characters backslash and t, which is what a quoted \t in a shell
  // passes on.
  if (f.delimiter == "tab" || f.delimiter == "\\t")
    layout.delimiter = '\t';
  else if (f.delimiter == "space")
    layout.delimiter = ' ';
  else if (f.delimiter.size() == 1)
    layout.delimiter = f.delimiter[0];
  else if (f.delimiter.empty() && f.delimiter_option->count() > 0)
    throw bad_input{"--delimiter needs one character"};
  else if (!f.delimiter.empty())
    throw bad_input{"--delimiter: '" + f.delimiter + "' is not one character, tab or space"};
  // A separator that can be part of a number would cut numbers apart: 9.5 read as 9.
  if (layout.delimiter != 0 && std::strchr("0123456789.eE+-", layout.delimiter))
    throw bad_input{"--delimiter: '" + f.delimiter +
                    "' can be part of a number: choose another (such as ; or tab)"};
  layout.decimal_comma = f.decimal_comma;
  // Checked once the separator is settled: with a comma in both roles, 3,5 could be one field or
  // two.
  if (f.decimal_comma && layout.delimiter == ',')
    throw bad_input{"--decimal-comma: the comma cannot also separate fields (use ; or tab)"};
  // True even for a typed "--column 1". as_told is also set by a typed --delimiter, but not by
  // --decimal-comma.
  layout.column_told = f.column_option->count() > 0;
  layout.as_told = layout.column_told || f.delimiter_option->count() > 0;
  return layout;
}

// Reads the file (or standard input) into `data`; status_answered or why not.
cmd_result read_data(const file_options& f, cmd_data& data) {
  // Comes before the file is opened, so a wrong option is told even when the file is missing too.
  const data_layout layout = layout_of(f);
  const bool from_stdin = f.file == "-";
  data.name = from_stdin ? "(standard input)" : f.file;
  data.path = from_stdin ? "" : f.file;
  // For standard input the pointer is null, and a unique_ptr does not call its deleter on null, so
  // stdin is left open. A real file is closed on each way out.
  std::unique_ptr<FILE, int (*)(FILE*)> file(
      from_stdin ? nullptr : std::fopen(f.file.c_str(), "rb"), &std::fclose);
  // Only a named file can fail here; for standard input the null pointer is expected, hence the
  // first test.
  if (!from_stdin && !file) return {status_bad_input, {}, f.file + ": " + std::strerror(errno)};
  return cmd_read(from_stdin ? stdin : file.get(), layout, data);
}

// The pattern of the add_ functions that return a runner: they declare a subcommand with its
// options and hand back a function that main calls after parsing. The values stay text until then,
// so a bad number is met in the runner and thrown as bad_input.
runner add_confidence(CLI::App& app) {
  struct options {
    std::string n, r = "1", s = "n", format = "text";
    std::vector<std::string> contents;
  };
  // On the heap because CLI11 holds references to these strings and fills them after this function
  // has returned. The lambda's copy of the pointer keeps them alive until the runner is done.
  auto o = std::make_shared<options>();
  auto* sub = app.add_subcommand("confidence", "confidence that [X(r), X(s)] holds each content");
  sub->add_option("-n", o->n, "sample size")->type_name("N")->required();
  add_ranks(sub, o->r, o->s);
  // The comma splits one word into several contents, so 90,95 and 90 95 give the same list.
  sub->add_option("--content", o->contents,
                  "contents, several allowed (default: 20,40,60,80,90,95,99)")
      ->type_name("C")
      ->delimiter(',');
  add_format(sub, o->format);
  sub->footer(
      "r = 0 is no lower limit, s = n + 1 no upper limit; -r defaults to 1 and -s to n.\n"
      "Text shows confidences to one decimal, as covercal does; csv and json carry full\n"
      "precision.\n"
      "Example: how sure is (-inf, X(59)] of 59 to hold 95%?\n"
      "  orderstat confidence -n 59 -r 0 -s 59 --content 95");
  return [o] {
    // n is read first, since the ranks are bounded by it and may be written in terms of it.
    const int64_t n = count_of("-n", o->n, 1, size_limit);
    const auto [r, s] = ranks_of(o->r, o->s, n);
    std::vector<double> levels;
    for (const auto& text : o->contents) levels.push_back(level_of("--content", text));
    // An empty list means that --content was left out, and dialogue_levels takes its place.
    return report(cmd_confidence(n, r, s, o->contents.empty() ? dialogue_levels : levels,
                                 format_of(o->format)));
  };
}

runner add_content(CLI::App& app) {
  struct options {
    std::string n, r = "1", s = "n", confidence, format = "text";
  };
  auto o = std::make_shared<options>();
  auto* sub =
      app.add_subcommand("content", "the content that [X(r), X(s)] guarantees at a confidence");
  sub->add_option("-n", o->n, "sample size")->type_name("N")->required();
  add_ranks(sub, o->r, o->s);
  sub->add_option("--confidence", o->confidence, confidence_help)->type_name("G")->required();
  add_format(sub, o->format);
  sub->footer(
      "Example: what content does [X(1), X(n)] of 59 guarantee at 90%?\n"
      "  orderstat content -n 59 -r 1 -s n --confidence 90");
  // Here too n has to be known before the ranks; the confidence has no default and is read last.
  return [o] {
    const int64_t n = count_of("-n", o->n, 1, size_limit);
    const auto [r, s] = ranks_of(o->r, o->s, n);
    return report(
        cmd_content(n, r, s, level_of("--confidence", o->confidence), format_of(o->format)));
  };
}

// size's options: --outside and --sides, or --below and --above.
struct size_options {
  std::string content, confidence, outside, below, above, sides = "two", format = "text";
  CLI::Option* below_option = nullptr;
  CLI::Option* above_option = nullptr;
};

// Both ways of asking end in cmd_size with the observations to leave below and above, where -1
// means no limit on that side and 0 means a limit at the extreme observation.
int size_run(const size_options& o) {
  const double c = level_of("--content", o.content);
  const double g = level_of("--confidence", o.confidence);
  const out_format format = format_of(o.format);
  // Asks whether the options were typed, not what they hold, so "--below none" alone comes in here
  // and is refused below instead of being answered as the default two-sided question.
  if (o.below_option->count() > 0 || o.above_option->count() > 0) {
    // Left out or "none": no limit on that side.
    auto side_count = [](const char* option, const std::string& text) -> int64_t {
      // An option left out leaves its text empty, so "--below 1" by itself gives 1 below and -1
      // above, the same as adding "--above none".
      return text.empty() || text == "none" ? -1 : count_of(option, text, 0, size_limit);
    };
    const int64_t lo = side_count("--below", o.below), up = side_count("--above", o.above);
    if (lo < 0 && up < 0) throw bad_input{"--below and --above: at least one side needs a limit"};
    return report(cmd_size(c, g, lo, up, format));
  }
  const int64_t k = o.outside.empty() ? 0 : count_of("--outside", o.outside, 0, size_limit);
  const rank_side side = side_of(o.sides);
  // An upper limit alone has no lower limit, hence -1 below, and all k observations go above; the
  // next line is its mirror image.
  if (side == rank_side::upper) return report(cmd_size(c, g, -1, k, format));
  if (side == rank_side::lower) return report(cmd_size(c, g, k, -1, format));
  // Integer division puts the odd one above: k = 5 gives 2 below and 3 above, and k = 1 gives 0
  // and 1.
  return report(cmd_size(c, g, k / 2, k - k / 2, format));
}

runner add_size(CLI::App& app) {
  auto o = std::make_shared<size_options>();
  auto* sub = app.add_subcommand("size", "the smallest sample size for a content at a confidence");
  sub->add_option("--content", o->content, content_help)->type_name("C")->required();
  sub->add_option("--confidence", o->confidence, confidence_help)->type_name("G")->required();
  auto* sides = add_sides(sub, o->sides);
  auto* outside =
      sub->add_option("--outside", o->outside, "observations outside in total (default 0)")
          ->type_name("K");
  o->below_option = sub->add_option("--below", o->below,
                                    "observations below the lower limit; none: no lower limit")
                        ->type_name("A");
  o->above_option = sub->add_option("--above", o->above,
                                    "observations above the upper limit; none: no upper limit")
                        ->type_name("B");
  // size_run does not look at --outside or --sides once --below or --above is given, so these
  // rules turn the mix into an error where it would otherwise be ignored without a word.
  o->below_option->excludes(outside)->excludes(sides);
  o->above_option->excludes(outside)->excludes(sides);
  add_format(sub, o->format);
  sub->footer(
      "--outside K leaves K observations outside the interval in total; two-sided splits\n"
      "them as evenly as possible, the odd one above. --below A --above B leaves A below\n"
      "and B above (none, or leaving one out: no limit on that side).\n"
      "Examples: how many parts for 95% content at 95% confidence?\n"
      "  orderstat size --content 95 --confidence 95                 # [X(1), X(n)]: 93\n"
      "  orderstat size --content 95 --confidence 95 --sides upper   # (-inf, X(n)]: 59\n"
      "  orderstat size --content 95 --confidence 95 --outside 1     # 0 below, 1 above: 124\n"
      "  orderstat size --content 90 --confidence 95 --below 1 --above none  # [X(2), +inf)");
  return [o] { return size_run(*o); };
}

// Adds the subcommand itself, while add_ranks only adds -r and -s to others. This one takes no
// ranks, since they are its answer.
runner add_ranks_command(CLI::App& app) {
  struct options {
    std::string n, content, confidence, sides = "two", format = "text";
  };
  auto o = std::make_shared<options>();
  auto* sub = app.add_subcommand("ranks", "the narrowest interval of n that reaches a confidence");
  sub->add_option("-n", o->n, "sample size")->type_name("N")->required();
  sub->add_option("--content", o->content, content_help)->type_name("C")->required();
  sub->add_option("--confidence", o->confidence, confidence_help)->type_name("G")->required();
  add_sides(sub, o->sides);
  add_format(sub, o->format);
  sub->footer(
      "It leaves the most observations outside, split as evenly as possible (the odd one\n"
      "above), while the confidence still reaches the one asked; exit status 1 when n is\n"
      "too small for any interval.\n"
      "Example: which ranks with my 120 results for 90% content at 95% confidence?\n"
      "  orderstat ranks -n 120 --content 90 --confidence 95   # X(3), X(117): 2 below, 3 above");
  return [o] {
    const int64_t n = count_of("-n", o->n, 1, size_limit);
    return report(cmd_ranks(n, level_of("--content", o->content),
                            level_of("--confidence", o->confidence), side_of(o->sides),
                            format_of(o->format)));
  };
}

runner add_quantile(CLI::App& app) {
  struct options {
    std::string n, level, confidence, sides = "two", format = "text";
    file_options file;
  };
  auto o = std::make_shared<options>();
  auto* sub =
      app.add_subcommand("quantile", "a confidence interval for a quantile (percentile)");
  add_file_options(sub, o->file);
  // The option is kept, not just its text, because the runner chooses between ranks alone and a
  // file by whether -n was typed.
  auto* n = sub->add_option("-n", o->n, "sample size: the ranks alone, without a file")
                ->type_name("N");
  sub->add_option("--level", o->level, "the quantile: 0.5, 50 or 50% is the median")
      ->type_name("P")
      ->required();
  sub->add_option("--confidence", o->confidence, confidence_help)->type_name("G")->required();
  add_sides(sub, o->sides);
  add_format(sub, o->format);
  sub->footer(
      "[X(r), X(s)] holds the P-quantile with confidence P(r <= Binomial(n, P) <= s - 1).\n"
      "Two-sided: the smallest s - r that reaches the confidence, then the highest\n"
      "confidence, then the smaller r. upper: the smallest s; lower: the largest r.\n"
      "Exit status 1 when n is too small.\n"
      "Examples: where does the median of my 10 results lie, at 95% confidence?\n"
      "  orderstat quantile -n 10 --level 50 --confidence 95   # [X(2), X(9)] at 97.85%\n"
      "  orderstat quantile results.txt --level 90 --confidence 95 --sides upper");
  // `n` is a plain pointer to an option that `app` owns; it is good here because main calls the
  // runner while `app` still exists.
  return [o, n] {
    const double p = level_of("--level", o->level);
    const double g = level_of("--confidence", o->confidence);
    const out_format format = format_of(o->format);
    if (n->count() > 0) {
      // Only a named file clashes with -n. With the default "-" nothing is read from standard
      // input.
      if (o->file.file != "-") throw bad_input{"give a FILE or -n, not both"};
      // cmd_quantile takes either a sample size with a null pointer or, as in the last call below,
      // 0 with the data.
      return report(cmd_quantile(count_of("-n", o->n, 1, size_limit), nullptr, p, g,
                                 side_of(o->sides), format));
    }
    cmd_data data;
    const cmd_result read = read_data(o->file, data);
    // A failed read comes back as a finished result with its own status and message, so report()
    // can pass it on as it is.
    if (read.status != status_answered) return report(read);
    return report(cmd_quantile(0, &data, p, g, side_of(o->sides), format));
  };
}

// predict's options: n or a file, and -r with -s or --confidence with --sides.
struct predict_options {
  // Unlike in confidence and content, `r` and `s` have no default here: predict_run has to see
  // whether they were given.
  std::string n, r, s, future, at_least, confidence, sides = "two", format = "text";
  file_options file;
  CLI::Option* n_option = nullptr;
  CLI::Option* r_option = nullptr;
  CLI::Option* s_option = nullptr;
  CLI::Option* confidence_option = nullptr;
};

// Sorts the options into one question: either fixed ranks or a confidence to reach, and either -n
// or a file. Faults in the options are thrown before a file is read, except those in the ranks,
// which need its size.
int predict_run(const predict_options& o) {
  // The braces give the members a defined value, as the ranks or the confidence stay unset below,
  // depending on the way of asking.
  predict_question q{};
  q.future = count_of("--future", o.future, 1, future_limit);
  // Needs q.future first, both as the default and as the upper bound: --future 10 alone asks for
  // all 10, and --at-least 11 is then refused.
  q.at_least = o.at_least.empty() ? q.future : count_of("--at-least", o.at_least, 0, q.future);
  q.side = side_of(o.sides);
  const bool fixed = o.r_option->count() > 0 || o.s_option->count() > 0;
  // Equal means both or neither: ranks together with a confidence, or none of them. Just one of
  // the two ways must be chosen.
  if (fixed == (o.confidence_option->count() > 0))
    throw bad_input{"give -r and -s for one interval, or --confidence to choose one"};
  // Past the line above, `fixed` says that at least one rank was typed; this asks for the other as
  // well.
  if (fixed && (o.r_option->count() == 0 || o.s_option->count() == 0))
    throw bad_input{"-r and -s go together"};
  if (!fixed) q.confidence = level_of("--confidence", o.confidence);
  const out_format format = format_of(o.format);
  if (o.n_option->count() > 0) {
    if (o.file.file != "-") throw bad_input{"give a FILE or -n, not both"};
    const int64_t n = count_of("-n", o.n, 1, size_limit);
    if (fixed) std::tie(q.r, q.s) = ranks_of(o.r, o.s, n);
    return report(cmd_predict(n, nullptr, q, format));
  }
  cmd_data data;
  const cmd_result read = read_data(o.file, data);
  if (read.status != status_answered) return report(read);
  // Only now is the sample size known, so "n" and "n-K" are worked out here: with 59 values in the
  // file, "n-1" is 58.
  if (fixed) std::tie(q.r, q.s) = ranks_of(o.r, o.s, data.values.size);
  return report(cmd_predict(0, &data, q, format));
}

runner add_predict(CLI::App& app) {
  auto o = std::make_shared<predict_options>();
  auto* sub = app.add_subcommand(
      "predict", "the probability that future observations fall in [X(r), X(s)]");
  add_file_options(sub, o->file);
  o->n_option = sub->add_option("-n", o->n, "sample size: the ranks alone, without a file")
                    ->type_name("N");
  o->r_option =
      sub->add_option("-r", o->r, "lower order statistic X(r); 0 or none: no lower limit")
          ->type_name("R");
  o->s_option = sub->add_option("-s", o->s,
                                "upper order statistic X(s): a number, n or n-K; n+1 or none: "
                                "no\nupper limit")
                    ->type_name("S");
  sub->add_option("--future", o->future, "how many future observations (M)")
      ->type_name("M")
      ->required();
  sub->add_option("--at-least", o->at_least, "how many of them must fall inside (default: all M)")
      ->type_name("K");
  o->confidence_option =
      sub->add_option("--confidence", o->confidence,
                      "the probability to reach: the narrowest interval that does")
          ->type_name("G");
  auto* sides = add_sides(sub, o->sides);
  // Stops such mixes while parsing. It cannot see that nothing was chosen, which is left to the
  // test of `fixed` in predict_run.
  o->confidence_option->excludes(o->r_option)->excludes(o->s_option);
  // With given ranks the sides follow from the ranks themselves, so a typed --sides would have
  // nothing to decide.
  sides->excludes(o->r_option)->excludes(o->s_option);
  add_format(sub, o->format);
  sub->footer(
      "Give -r and -s for the probability of that interval, or --confidence for the\n"
      "narrowest interval that reaches it (the most observations outside, split as\n"
      "'orderstat size' splits them); with a FILE, the limits' values too.\n"
      "Examples: with 59 results, how likely is the next one inside [X(1), X(59)]?\n"
      "  orderstat predict -n 59 -r 1 -s n --future 1              # 58/60: 96.67%\n"
      "  orderstat predict results.txt --future 10 --at-least 9 --confidence 90");
  return [o] { return predict_run(*o); };
}

runner add_percentile(CLI::App& app) {
  struct options {
    std::string n, level, confidence, threshold = "50%", format = "text";
  };
  auto o = std::make_shared<options>();
  auto* sub = app.add_subcommand("percentile", "upper confidence bounds X(k) for a percentile");
  sub->add_option("-n", o->n, "sample size")->type_name("N")->required();
  sub->add_option("--level", o->level, "percentile level (0.95, 95 or 95%: the 95th percentile)")
      ->type_name("P")
      ->required();
  auto* confidence = sub->add_option("--confidence", o->confidence,
                                     "only the smallest k whose X(k) bounds it at this confidence")
                         ->type_name("G");
  auto* threshold =
      sub->add_option("--threshold", o->threshold,
                      "sweep X(n), X(n-1), ... until the confidence falls below this")
          ->type_name("T")
          ->capture_default_str();
  // Only a typed --threshold clashes; the default 50% does not count as given, so --confidence can
  // be used alone.
  confidence->excludes(threshold);
  add_format(sub, o->format);
  sub->footer(
      "X(k) lies above the percentile with confidence P(Binomial(n, level) <= k - 1).\n"
      "Examples: orderstat percentile -n 59 --level 95 --threshold 90\n"
      "          orderstat percentile -n 200 --level 90 --confidence 95");
  return [o] {
    const int64_t n = count_of("-n", o->n, 1, size_limit);
    const double p = level_of("--level", o->level);
    // Just one of g and t is set and the other is 0. As a level lies strictly between 0 and 1, 0
    // cannot be mistaken for one that was asked for.
    const double g = o->confidence.empty() ? 0.0 : level_of("--confidence", o->confidence);
    const double t = o->confidence.empty() ? level_of("--threshold", o->threshold) : 0.0;
    // The one command that is handed stdout itself; report() still flushes and checks the stream
    // afterwards, as for the others.
    return report(cmd_percentile(n, p, g, t, format_of(o->format), stdout));
  };
}

runner add_limits(CLI::App& app) {
  struct options {
    std::string content, confidence, sides = "two", format = "text";
    file_options file;
  };
  auto o = std::make_shared<options>();
  auto* sub = app.add_subcommand("limits", "tolerance limits from a file of measurements");
  add_file_options(sub, o->file);
  sub->add_option("--content", o->content, content_help)->type_name("C")->required();
  sub->add_option("--confidence", o->confidence, confidence_help)->type_name("G")->required();
  add_sides(sub, o->sides);
  add_format(sub, o->format);
  sub->footer(
      "One number a line, or one column of a CSV or whitespace table. Blank lines and lines\n"
      "starting with # are skipped, and the first other line may be a header. Any other line\n"
      "that is not a finite number is an error naming the file and line (exit status 2), as\n"
      "is a file that looks like decimal commas (1,5: read them with --decimal-comma),\n"
      "digits in groups (1 000) or a header over several numeric columns (choose one with\n"
      "--column); a ';' table's decimal commas are read as such. --column or --delimiter\n"
      "reads the file as told.\n"
      "Ranks are chosen as 'orderstat ranks' does; ties (other observations equal to a\n"
      "limit's value) keep them and are counted.\n"
      "Example: orderstat limits data.csv --column 2 --content 90 --confidence 95");
  // The two levels are read before the data, so a mistyped one is told at once and not after a
  // long file or a wait on standard input.
  return [o] {
    const double c = level_of("--content", o->content);
    const double g = level_of("--confidence", o->confidence);
    cmd_data data;
    const cmd_result read = read_data(o->file, data);
    if (read.status != status_answered) return report(read);
    return report(cmd_limits(data, c, g, side_of(o->sides), format_of(o->format)));
  };
}

// Why the report may not be written, checked before anything is read or written: the page
// would take the place of what the run reads or answers into. Empty when it may.
std::string report_refusal(CLI::App* sub) {
  if (run().report.empty()) return {};
  // Subcommands without a data file have no such option, and the no_throw form then gives null,
  // where get_option would throw.
  const CLI::Option* file = sub->get_option_no_throw("file");
  const bool given = file != nullptr && file->count() > 0;
  // An empty second argument stands for no named file; the report's own name is still checked.
  return report_clash(run().report, given ? file->as<std::string>() : "");
}

// One line for a command-line fault, with where to look.
int usage_fault(const std::string& what, const std::string& where) {
  // The text may come from CLI11 and hold line breaks; they become spaces to keep the promise of
  // one line.
  std::string line = what;
  for (char& c : line)
    if (c == '\n') c = ' ';
  // `where` brings its own trailing space: "size " gives "orderstat size --help" and an empty one
  // gives "orderstat --help".
  say(line + " (see orderstat " + where + "--help)");
  return status_bad_input;
}

// Whether a word on the command line is an option name rather than a value: "-", "-5" and
// "-.5" are values.
bool looks_like_option(const std::string& word) {
  // "--" counts as an option name here, so an option followed by it is told as lacking its value.
  // A word such as "-x" does too, even when meant as a value.
  return word.size() >= 2 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') &&
         word[1] != '.';
}

// An option that takes a value but is followed by another option or by nothing; CLI11 would
// report something else (a required option missing) or take the next option as the value.
std::string option_without_value(CLI::App* sub, int argc, char** argv) {
  // Starts at 2, since main calls this only when argv[1] is the name of `sub`.
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    // By convention what follows "--" is not an option, whatever it looks like.
    if (word == "--") break;
    // A word with '=' carries its value with it, as in --level=50.
    if (!looks_like_option(word) || word.find('=') != std::string::npos) continue;
    const CLI::Option* option = sub->get_option_no_throw(word);
    // Unknown names are left for CLI11 to report, and an option that expects no value, such as the
    // flag --decimal-comma, may be followed by anything.
    if (option == nullptr || option->get_expected_min() == 0) continue;
    // In "--level --confidence 95" this returns "--level". The test of i + 1 has to come first, as
    // it keeps argv[i + 1] from being read past the last word.
    if (i + 1 == argc || looks_like_option(argv[i + 1])) return word;
  }
  return {};
}
// A command line CLI11 could not parse, told in one line.
int parse_fault(CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
  // Ends up as the subcommand's name and a space, the form usage_fault wants, or stays empty when
  // none was recognised.
  std::string where;
  for (auto* sub : app.get_subcommands()) where = sub->get_name() + " ";
  // Has to come before argv[1] is looked into below: without arguments it is a null pointer.
  if (app.get_subcommands().empty() && argc < 2)
    return usage_fault(std::string("a subcommand is needed: ") + subcommand_names, "");
  // CLI11 reads options before the subcommand as the program's own, and says only that
  // one is missing or unexpected; tell where they belong.
  if (argv[1][0] == '-')
    return usage_fault("the subcommand comes first: orderstat SUBCOMMAND [OPTIONS]", "");
  // Nothing was recognised and the first word is no option, so that word must be the fault.
  if (app.get_subcommands().empty())
    return usage_fault(
        "'" + std::string(argv[1]) + "' is not a subcommand: use " + subcommand_names, "");
  // The first release's side options, for anyone who learnt them; size's took counts.
  const bool size = where == "size ";
  for (int i = 2; i < argc; ++i)
    for (const char* side : {"upper", "lower", "two-sided"})
      if (argv[i] == "--" + std::string(side)) {
        // For size, --upper becomes --above and --lower becomes --below, both with a count; its
        // --two-sided, and all three words elsewhere, become --sides with two, upper or lower.
        const bool counted = size && side[0] != 't';
        const std::string now = counted ? (side[0] == 'u' ? "--above" : "--below")
                                        : "--sides " + std::string(side[0] == 't' ? "two" : side);
        return usage_fault(std::string(argv[i]) + " is now " + now, where);
      }
  // None of the cases above fits, so CLI11's own message is used; usage_fault puts it on one line.
  return usage_fault(e.what(), where);
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{program_text, "orderstat"};
  app.set_version_flag("--version", std::string("orderstat (pcstats) ") + ORDERSTAT_VERSION);
  // Exactly one subcommand must be given, else parse() throws. What follows the parsing relies on
  // this when it takes the first one.
  app.require_subcommand(1);
  app.footer(footer_text);
  // A braced list is evaluated from left to right, so the subcommands are registered in the order
  // written here. Calling an add_ function outside this list would shift the pairing with `subs`
  // below.
  const std::vector<runner> runners = {
      add_confidence(app), add_content(app), add_size(app),       add_ranks_command(app),
      add_quantile(app),   add_predict(app), add_percentile(app), add_limits(app)};

  // The subcommands in the order of `runners`.
  const auto subs = app.get_subcommands(std::function<bool(CLI::App*)>{});
  // Looks for an option without its value before CLI11 parses, and only in the subcommand that was
  // named; with any other first word nothing is checked here.
  for (CLI::App* sub : subs) {
    if (argc < 2 || sub->get_name() != argv[1]) continue;
    const std::string lacking = option_without_value(sub, argc, argv);
    if (!lacking.empty()) return usage_fault(lacking + " needs a value", sub->get_name() + " ");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // --help and --version arrive as this exception; exit() prints the text and returns 0. Success
    // is itself a ParseError, so this handler has to come first.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return parse_fault(app, e, argc, argv);
  }

  CLI::App* chosen = app.get_subcommands().front();
  // An empty name would look to report() like no --report at all, and the run would end well
  // without the page that was asked for.
  if (chosen->get_option("--report")->count() > 0 && run().report.empty())
    return usage_fault("--report needs a file name", chosen->get_name() + " ");
  // Set before the runner is called, because report() and write_report read the name and the
  // context from run().
  run().subcommand = chosen->get_name();
  run().context = {std::string("orderstat (pcstats) ") + ORDERSTAT_VERSION, record_time_now(),
                   record_command(argc, argv)};
  const std::string clash = report_refusal(chosen);
  // The status is not status_answered, so report() prints the reason without trying to write the
  // page it has just refused.
  if (!clash.empty()) return report({status_bad_input, {}, clash});
  try {
    // Position i in `subs` and in `runners` is the same subcommand, so the one CLI11 chose leads
    // to its runner.
    for (size_t i = 0; i < subs.size(); ++i)
      if (subs[i] == chosen) return runners[i]();
    return status_bad_input;
  } catch (const bad_input& fault) {
    // bad_input does not derive from std::exception, so the general handler below would not catch
    // it. This one also adds where to look for help.
    return usage_fault(fault.what, chosen->get_name() + " ");
  } catch (const numeric_fault& fault) {
    return report({status_bad_input, {}, std::string("cannot compute this: ") + fault.what()});
  } catch (const std::bad_alloc&) {
    // bad_alloc is a std::exception too and has to stand before the general handler, or its own
    // message would be lost.
    return report({status_bad_input, {}, "not enough memory for this question"});
  } catch (const std::exception&) {
    // A library's own words would mean nothing here: say it plainly.
    return report({status_bad_input, {}, "cannot compute this in double precision"});
  }
}
