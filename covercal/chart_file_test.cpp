// covercal --chart FILE.png, run from a pipe as a script would run it.
#include "covercal/chart_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "covercal/chart.h"
#include "covercal/coverage.h"
#include "platform/pc/video_picture.h"
#include "plot/plot_test_support.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The comma expression runs pristine_surface() during static initialisation, before a test has
// drawn; chart_drawn copies its result into plot_state.
const bool pristine_taken = (pristine_surface(), true);
const std::string keys(8, ' ');  // one for each key wait

// A default result, with status -1, is what run_covercal returns when the pipe cannot be set up. A
// child that did not exit normally also gives -1, so neither can pass for a real exit status.
struct run_result {
  std::string out, err;  // standard output and error
  int status = -1;
  std::map<std::string, std::string> files;  // every other file the folder holds, with its bytes
};

// Runs covercal with args in a fresh folder, the answers written to a pipe beforehand.
run_result run_covercal(const std::vector<std::string>& args, const std::string& input) {
  scratch_dir dir;
  int in[2];
  // All the input goes into the pipe before the child exists to read it, so it must fit the pipe's
  // capacity or this write would block. The few bytes of answers() do.
  if (pipe(in) != 0 || write(in[1], input.data(), input.size()) != ssize_t(input.size())) return {};
  // With the write end closed before the fork, neither process keeps it, and the program meets the
  // end of input after the last answer instead of waiting.
  close(in[1]);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child moves into the folder first, so out.txt, err.txt and the relative names in args
    // land there.
    if (chdir(dir.path.c_str()) != 0) _exit(127);
    dup2(in[0], 0);
    dup2(open("out.txt", O_WRONLY | O_CREAT, 0644), 1);
    dup2(open("err.txt", O_WRONLY | O_CREAT, 0644), 2);
    std::vector<char*> argv{const_cast<char*>(COVERCAL_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(COVERCAL_BIN, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers that the
    // fork copied from the test process.
    _exit(127);
  }
  close(in[0]);
  int status = 0;
  // The output files are complete only once the child has ended, so the wait comes before the
  // reads.
  waitpid(pid, &status, 0);
  run_result r{dir.read("out.txt"), dir.read("err.txt"), WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path)) {
    const std::string name = e.path().filename().string();
    if (name != "out.txt" && name != "err.txt") r.files[name] = dir.read(name);
  }
  return r;
}

// The adapter's picture after the chart's last level, drawn here by the chart itself.
video_picture chart_drawn(int16_t n, int16_t r, int16_t s) {
  fresh_surface(3);
  plot_state = pristine_surface();
  interval_state = interval_record{};
  interval_state.sizsam = n;
  interval_state.lower = r;
  interval_state.upper = s;
  interval_state.order_gap = int16_t(s - r);
  chart_setup();
  for (int16_t i = 0; i < content_level_count; ++i) {
    chart_show_level(i);
    // Leaves its result in interval_state.current_confidence, which the next line draws, so the
    // two cannot change places.
    coverage_confidence(i);
    chart_show_result(i, interval_state.current_confidence);
    chart_prompt(i);
  }
  chart_finish();
  video_picture p;
  video_picture_take(pc_video, p);
  return p;
}

// answers(50, 0, 50) gives 50, 0 and 50 on a line each, then the eight blanks with no line end.
std::string answers(int n, int r, int s) {
  return std::to_string(n) + "\n" + std::to_string(r) + "\n" + std::to_string(s) + "\n" + keys;
}

TEST(ChartFile, PipedRunWritesThePictureEnlarged) {
  struct { int16_t n, r, s; } runs[] = {{50, 0, 50}, {59, 1, 59}};
  for (const auto& run : runs) {
    SCOPED_TRACE(answers(run.n, run.r, run.s));
    const run_result result = run_covercal({"--chart", "chart.png", "r.sav"}, answers(run.n, run.r, run.s));
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(result.files.count("chart.png"), 1u);
    const std::string& png = result.files.at("chart.png");
    // Drawn in the test's own process, so the expected picture does not pass through the PNG
    // writer.
    const video_picture want = chart_drawn(run.n, run.r, run.s);
    ASSERT_EQ(want.width, 320);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 320u * chart_file_scale);
    ASSERT_EQ(image.height, 200u * chart_file_scale);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    int differ = 0;
    for (size_t y = 0; y < image.height; ++y)
      for (size_t x = 0; x < image.width; ++x) {
        // Maps an enlarged pixel back to its source: (639, 399) gives 199 * 320 + 319 = 63999, the
        // last pixel of the 320 x 200 picture.
        const size_t at = (y / chart_file_scale) * 320 + x / chart_file_scale;
        const rgb_colour c = want.colours[want.pixels[at]];
        const uint8_t* got = &rgb[(y * image.width + x) * 3];
        // A pixel counts once, however many of its channels differ.
        differ += got[0] != c.r || got[1] != c.g || got[2] != c.b;
      }
    EXPECT_EQ(differ, 0) << "pixels that differ from the adapter's picture";
  }
}

// The same run with and without the option: the same dialogue, results and status.
TEST(ChartFile, OptionChangesNothingElse) {
  struct { const char* name; std::vector<std::string> plain, charted; std::string input; bool chart; } cases[] = {
      {"named results", {"r.sav"}, {"--chart", "c.png", "r.sav"}, answers(59, 0, 59), true},
      {"equals form", {"r.sav"}, {"--chart=c.png", "r.sav"}, answers(50, 1, 50), true},
      {"default results", {}, {"--chart", "c.png"}, answers(20, 5, 10), true},
      {"after --", {"--", "-x"}, {"--chart", "c.png", "--", "-x"}, answers(100, 5, 96), true},
      {"last option counts", {"r.sav"}, {"--chart", "a.png", "--chart=c.png", "r.sav"}, answers(1, 0, 1), true},
      {"no limits: no chart", {"r.sav"}, {"--chart", "c.png", "r.sav"}, answers(50, 0, 51), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result plain = run_covercal(c.plain, c.input);
    run_result charted = run_covercal(c.charted, c.input);
    EXPECT_EQ(charted.out, plain.out);
    EXPECT_EQ(charted.err, "");
    EXPECT_EQ(charted.status, plain.status);
    EXPECT_EQ(charted.files.count("c.png"), c.chart ? 1u : 0u);
    if (c.chart) {
      EXPECT_EQ(charted.files["c.png"].substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
    // With c.png taken out, the two folders must match in names and bytes. In the "last option
    // counts" case this also shows that no a.png was made.
    charted.files.erase("c.png");
    EXPECT_EQ(charted.files, plain.files);
  }
}

// A chart that cannot be written: the run as without it, one line on standard
// error and status 1; a missing name ends at once with status 2.
TEST(ChartFile, UnwritableChartFailsAfterTheRun) {
  const std::string prefix = "covercal: the chart could not be written to ";
  // The program's standard output is out.txt in its own folder, so naming that file as the chart
  // reaches the comparison by device and inode, as r.sav does for the results.
  struct { std::vector<std::string> args; std::string err; int status; } cases[] = {
      {{"--chart", "nodir/c.png", "r.sav"}, prefix + "nodir/c.png: No such file or directory\n", 1},
      {{"--chart", "r.sav", "r.sav"}, prefix + "r.sav: it is the results file\n", 1},
      {{"--chart", "out.txt", "r.sav"}, prefix + "out.txt: it is the program's standard output\n", 1},
      {{"--chart", "/dev/stdin", "r.sav"}, prefix + "/dev/stdin: it is the program's standard input\n", 1},
      {{"--chart=/dev/full", "r.sav"}, prefix + "/dev/full: No space left on device\n", 1},
      {{"--chart"}, "covercal: --chart needs the name of a PNG file (covercal --help tells more)\n", 2},
      {{"--chart=", "r.sav"}, "covercal: --chart needs the name of a PNG file (covercal --help tells more)\n", 2},
  };
  const std::string input = answers(59, 0, 59);
  const run_result plain = run_covercal({"r.sav"}, input);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const run_result r = run_covercal(c.args, input);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    // Status 2 comes before the dialogue starts: no output and no results file.
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.files.empty());
    } else {
      EXPECT_EQ(r.out, plain.out);
      EXPECT_EQ(r.files, plain.files) << "the results stay whole";
    }
  }
}

TEST(ChartFile, HelpNamesTheOption) {
  const run_result r = run_covercal({"--help"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--chart FILE.png"), std::string::npos) << r.out;
  // The line break is part of the expected text, so rewrapping the help fails this check.
  EXPECT_NE(r.out.find("the chart could\nnot be written"), std::string::npos);
}

}  // namespace
