// The classroom server's protocol, against the real server and programs.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "classroom_client.h"

namespace {
std::string origin_of(const classroom_server& server) { return "http://127.0.0.1:" + std::to_string(server.port); }

std::string ws_target(const classroom_server& server, const std::string& program) {
  return "/ws?program=" + program + "&token=" + server.token;
}

// A session whose program has started (its first output is in).
struct open_session {
  explicit open_session(int receive_buffer = 0) : client(receive_buffer) {}
  ws_client client;
  pid_t pid = -1;
};

bool start_session(const classroom_server& server, open_session& s, const std::string& program) {
  // Only this test's sessions run in its scratch folder: the new one is ours.
  const auto before = processes_in(server.scratch);
  if (s.client.open(server.port, ws_target(server, program)) != 101) return false;
  if (!s.client.read(5s)) return false;
  for (pid_t pid : processes_in(server.scratch))
    if (std::find(before.begin(), before.end(), pid) == before.end()) s.pid = pid;
  return s.pid > 0;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The session folder (work folder / ID) where process pid runs.
std::string cwd_of(pid_t pid) {
  char path[4096];
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), path, sizeof path);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

bool gone(pid_t pid) { return kill(pid, 0) != 0; }

// A number field ("wchar: 123", "VmRSS:  456 kB") of a /proc file.
long long proc_field(pid_t pid, const std::string& file, const std::string& field) {
  std::istringstream text(read_text("/proc/" + std::to_string(pid) + "/" + file));
  for (std::string line; std::getline(text, line);)
    if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
  return -1;
}
}  // namespace

TEST(ClassroomStart, FirstLineNamesTheAddressWithTheRealPort) {
  classroom_server server;
  EXPECT_EQ(server.first_line,
            "pcstats-classroom: open http://127.0.0.1:" + std::to_string(server.port) + "/?token=test-token");
  EXPECT_GT(server.port, 0);
}

TEST(ClassroomStart, CommandLine) {
  const struct {
    std::string args;
    int status;
    std::string first_line;
  } cases[] = {
      {"--version", 0, "pcstats-classroom (pcstats) " PCSTATS_VERSION},
      {"--help", 0, "Usage: pcstats-classroom [--listen HOST:PORT] [--token TOKEN]"},
      {"-h", 0, "Usage: pcstats-classroom [--listen HOST:PORT] [--token TOKEN]"},
      {"--listen 127.0.0.1", 2, ""},
      {"--listen 127.0.0.1:65536", 2, ""},
      {"--listen 127.0.0.1:80x", 2, ""},
      {"--token a/b", 2, ""},
      {"--max-sessions 0", 2, ""},
      {"--idle -5", 2, ""},
      {"--idle", 2, ""},
      {"--shell /bin/sh", 2, ""},
      {"covercal", 2, ""},
  };
  for (const auto& c : cases) {
    FILE* out = popen((std::string(CLASSROOM_BIN) + " " + c.args + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[256] = "";
    if (!fgets(line, sizeof line, out)) line[0] = '\0';
    const int status = pclose(out);
    std::string first = line;
    if (!first.empty() && first.back() == '\n') first.pop_back();
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
    EXPECT_EQ(first, c.first_line) << c.args;
  }
}

TEST(ClassroomHttp, PageAndRefusalsByTokenAndPath) {
  classroom_server server;
  const std::string t = server.token;
  const struct {
    std::string target;
    std::map<std::string, std::string> headers;
    int status;
  } cases[] = {
      {"/?token=" + t, {}, 200},
      {"/?token=" + t + "&program=covercal", {}, 200},
      {"/", {{"Cookie", "pcstats_token=" + t}}, 200},
      {"/?token=&program=covercal", {{"Cookie", "a=1; pcstats_token=" + t}}, 200},
      {"/", {}, 403},
      {"/?token=wrong", {}, 403},
      {"/?token=" + t + "x", {}, 403},
      {"/?token=" + t.substr(0, t.size() - 1), {}, 403},
      {"/", {{"Cookie", "pcstats_token=wrong"}}, 403},
      {"/xterm.js", {}, 200},
      {"/classroom.js", {}, 200},
      {"/nothing?token=" + t, {}, 404},
      {"/../etc/passwd?token=" + t, {}, 404},
      {"/ws?token=" + t, {}, 426},
  };
  for (const auto& c : cases) {
    const http_answer answer = http_get(server.port, c.target, c.headers);
    EXPECT_EQ(answer.status, c.status) << c.target;
    if (c.status == 403) {
      EXPECT_EQ(std::count(answer.body.begin(), answer.body.end(), '\n'), 1) << answer.body;
    }
  }
  http_answer page = http_get(server.port, "/?token=" + t);
  EXPECT_NE(page.body.find("xterm.js"), std::string::npos);
  EXPECT_EQ(page.headers["set-cookie"].rfind("pcstats_token=" + t + ";", 0), 0u);
  EXPECT_NE(page.headers["set-cookie"].find("HttpOnly"), std::string::npos);
}

TEST(ClassroomWebSocket, RefusedWithoutTokenFromAnotherOriginOrForAnotherProgram) {
  classroom_server server;
  const std::string own = origin_of(server);
  const std::string cookie = "pcstats_token=" + server.token;
  const struct {
    std::string target;
    std::string origin;
    int status;
    std::string cookie = "";
  } cases[] = {
      {"/ws?program=covercal", "", 403},
      {"/ws?program=covercal", "", 101, cookie},
      {"/ws?program=covercal&token=", own, 101, cookie},
      {"/ws?program=covercal&token=wrong", own, 403, cookie},
      {"/ws?program=covercal", "", 403, "pcstats_token=wrong"},
      {"/ws?program=covercal&token=wrong", "", 403},
      {"/ws?program=covercal&token=" + server.token + "0", own, 403},
      {ws_target(server, "covercal"), "http://evil.example", 403},
      {ws_target(server, "covercal"), "http://127.0.0.1:1", 403},
      {ws_target(server, "covercal"), "null", 403},
      {ws_target(server, "sh"), own, 400},
      {ws_target(server, "../covercal"), own, 400},
      {"/ws?token=" + server.token, own, 400},
      {ws_target(server, "covercal"), own, 101},
      {ws_target(server, "pctlimit"), "", 101},
  };
  for (const auto& c : cases) {
    ws_client client;
    EXPECT_EQ(client.open(server.port, c.target, c.origin, c.cookie), c.status)
        << c.target << " from " << c.origin << " with " << c.cookie;
  }
}

TEST(ClassroomRun, WholeCovercalRunDownloadsThePipedRunsResults) {
  classroom_server server;
  const std::string expected = covercal_59_piped_results(COVERCAL_BIN);
  ASSERT_FALSE(expected.empty());
  ws_client client;
  ASSERT_EQ(client.open(server.port, ws_target(server, "covercal"), origin_of(server)), 101);
  const run_record run = drive(client, covercal_59_steps(), {});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Enter Sample Size"), std::string::npos);
  ASSERT_EQ(run.results.size(), std::string("/results/").size() + 32 + std::string("/covercal.sav").size())
      << run.results;
  EXPECT_EQ(run.results.substr(run.results.size() - 13), "/covercal.sav");
  EXPECT_TRUE(client.closed());

  http_answer download = http_get(server.port, run.results + "?token=" + server.token);
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, expected);
  EXPECT_EQ(download.headers["content-disposition"], "attachment; filename=\"covercal.sav\"");
  // The cookie is as good as the token in the address.
  EXPECT_EQ(http_get(server.port, run.results, {{"Cookie", "pcstats_token=" + server.token}}).body, expected);
  EXPECT_EQ(http_get(server.port, run.results).status, 403);
}

TEST(ClassroomRun, ResizeChangesThePtySizeAndBadSizesAreIgnored) {
  classroom_server server;
  open_session s;
  ASSERT_TRUE(start_session(server, s, "pctlimit"));
  // The pty as the program sees it, opened without becoming our terminal.
  const int tty = open(("/proc/" + std::to_string(s.pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(tty, 0);
  const auto size = [tty] {
    winsize w{};
    ioctl(tty, TIOCGWINSZ, &w);
    return std::make_pair(int(w.ws_col), int(w.ws_row));
  };
  EXPECT_EQ(size(), std::make_pair(80, 25));
  const struct {
    std::string frame;
    std::pair<int, int> size;
  } cases[] = {
      {R"({"resize":{"cols":100,"rows":30}})", {100, 30}},
      {R"({"resize":{"cols":0,"rows":30}})", {100, 30}},
      {R"({"resize":{"cols":100000,"rows":30}})", {100, 30}},
      {R"({"resize":{"cols":"90","rows":30}})", {100, 30}},
      {R"({"resize":{"cols":70}})", {100, 30}},
      {R"({"resize":[1,2]})", {100, 30}},
      {"not json", {100, 30}},
      {R"({"resize":{"cols":80,"rows":25}})", {80, 25}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(s.client.send(c.frame, true));
    ASSERT_TRUE(s.client.barrier());
    EXPECT_EQ(size(), c.size) << c.frame;
  }
  close(tty);
}

TEST(ClassroomLimits, FrameOverTheLimitClosesTheSessionAndEndsItsProgram) {
  classroom_server server;
  open_session s;
  ASSERT_TRUE(start_session(server, s, "covercal"));
  ASSERT_TRUE(s.client.send(std::string(64 * 1024, ' '), true));  // at the limit: ignored text
  ASSERT_TRUE(s.client.send(R"({"resize":{"cols":81,"rows":25}})", true));
  EXPECT_FALSE(gone(s.pid));
  s.client.send(std::string(64 * 1024 + 1, ' '), true);
  while (s.client.read(5s)) {
  }
  EXPECT_TRUE(s.client.closed());
  EXPECT_EQ(s.client.close_reason().code, boost::beast::websocket::close_code::too_big);
  EXPECT_TRUE(wait_for([&] { return gone(s.pid); }, 2s));
}

TEST(ClassroomLimits, ClientThatReadsNothingLeavesTheProgramWaitingNotTheServerBuffering) {
  classroom_server server;
  open_session s(16 * 1024);
  ASSERT_TRUE(start_session(server, s, "covercal"));
  ASSERT_TRUE(s.client.send("\x1bOP"));  // F1: the help menu, which every resize paints again
  std::string seen;
  while (seen.find("HELP  INDEX") == std::string::npos)
    if (auto frame = s.client.read(5s)) seen += frame->data; else break;
  ASSERT_NE(seen.find("HELP  INDEX"), std::string::npos);
  s.client.stop_reading();
  const long long rss_before = proc_field(server.pid, "status", "VmRSS");

  // Resizes keep coming; the program's output soon stops, held up in its pty.
  long long written = proc_field(s.pid, "io", "wchar"), first_written = written;
  int still = 0, batches = 0;
  for (; still < 5 && batches < 400; ++batches) {
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(s.client.send(i % 2 ? R"({"resize":{"cols":80,"rows":25}})" : R"({"resize":{"cols":81,"rows":25}})", true));
    std::this_thread::sleep_for(20ms);
    const long long now = proc_field(s.pid, "io", "wchar");
    still = now == written ? still + 1 : 0;
    written = now;
  }
  EXPECT_EQ(still, 5) << "the program's output never stopped: " << written - first_written << " bytes";
  EXPECT_GT(written - first_written, 64 * 1024) << "the resizes did not make the program write";
  EXPECT_LT(proc_field(server.pid, "status", "VmRSS") - rss_before, 4 * 1024) << "KiB more in the server";
  EXPECT_FALSE(gone(s.pid));
  s.client.drop();
  EXPECT_TRUE(wait_for([&] { return gone(s.pid); }, 2s));  // a program stuck in its output still hangs up
}

TEST(ClassroomLimits, FullServerAnswersWithAnErrorFrameUntilASessionEnds) {
  classroom_server server({"--max-sessions", "1"});
  auto first = std::make_unique<open_session>();
  ASSERT_TRUE(start_session(server, *first, "covercal"));
  ws_client second;
  ASSERT_EQ(second.open(server.port, ws_target(server, "pctlimit")), 101);
  const auto frame = second.read(5s);
  ASSERT_TRUE(frame && frame->text);
  const auto message = nlohmann::json::parse(frame->data);
  ASSERT_TRUE(message.contains("error"));
  EXPECT_NE(message["error"].get<std::string>().find("full"), std::string::npos);
  EXPECT_FALSE(second.read(5s));
  EXPECT_TRUE(second.closed());

  const pid_t first_pid = first->pid;
  first->client.drop();
  ASSERT_TRUE(wait_for([&] { return gone(first_pid); }, 2s));
  // The freed place is taken at once by the next trainee.
  ws_client third;
  ASSERT_EQ(third.open(server.port, ws_target(server, "pctlimit")), 101);
  const auto output = third.read(5s);
  ASSERT_TRUE(output);
  EXPECT_FALSE(output->text);
}

TEST(ClassroomEnds, DroppedConnectionHangsUpAndReapsTheProgramAndItsFolderWithoutResultsGoes) {
  classroom_server server;
  open_session s;
  ASSERT_TRUE(start_session(server, s, "covercal"));
  const std::string folder = cwd_of(s.pid);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  s.client.drop();
  EXPECT_TRUE(wait_for([&] { return gone(s.pid); }, 2s));  // gone from the process table: reaped
  EXPECT_TRUE(processes_in(server.scratch).empty());
  // It wrote no results: nothing to download, so nothing is kept.
  EXPECT_TRUE(wait_for([&] { return stat(folder.c_str(), &st) != 0; }, 2s));
}

TEST(ClassroomEnds, HangUpWhileTheProgramIsStillStartingEndsOnlyThatProgram) {
  // A hang-up that reaches the new process before its exec must not reach
  // the server through the handlers it was forked with.
  classroom_server server;
  for (int i = 0; i < 30; ++i) {
    ws_client client;
    ASSERT_EQ(client.open(server.port, ws_target(server, "covercal")), 101) << "attempt " << i;
  }
  EXPECT_TRUE(wait_for([&] { return processes_in(server.scratch).empty(); }, 3s));
  open_session s;
  EXPECT_TRUE(start_session(server, s, "pctlimit"));
}

TEST(ClassroomEnds, IdleSessionEndsWithTheHangUpsStatus) {
  classroom_server server({"--idle", "1"});
  ws_client client;
  ASSERT_EQ(client.open(server.port, ws_target(server, "pctlimit")), 101);
  const run_record run = drive(client, {}, {}, 150ms, 10s);
  EXPECT_EQ(run.status, 128 + SIGHUP);
  EXPECT_TRUE(client.closed());
}

TEST(ClassroomEnds, CtrlCReachesTheProgramAsItsInterrupt) {
  classroom_server server;
  const struct {
    std::string program;
    std::vector<std::string> steps;
    int status;
    std::string shown;
  } cases[] = {
      {"covercal", {"\x03", "\x1b"}, 1, "Hit ESC to quit"},  // its prompt, then Esc quits
      {"pctlimit", {"\x03"}, 128 + SIGINT, "Enter"},
  };
  for (const auto& c : cases) {
    ws_client client;
    ASSERT_EQ(client.open(server.port, ws_target(server, c.program)), 101);
    const run_record run = drive(client, c.steps, {}, 300ms, 10s);
    EXPECT_EQ(run.status, c.status) << c.program << run.output;
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
  }
}

TEST(ClassroomEnds, CrashedProgramEndsOnlyItsSession) {
  classroom_server server;
  open_session crashing, other;
  ASSERT_TRUE(start_session(server, crashing, "covercal"));
  ASSERT_TRUE(start_session(server, other, "pctlimit"));
  kill(crashing.pid, SIGSEGV);
  const run_record crashed = drive(crashing.client, {}, {}, 150ms, 5s);
  EXPECT_EQ(crashed.status, 128 + SIGSEGV);
  ASSERT_TRUE(other.client.send("95\r"));
  std::string seen;
  while (const auto frame = other.client.read(2s)) {
    seen += frame->data;
    if (seen.find("95") != std::string::npos) break;
  }
  EXPECT_NE(seen.find("95"), std::string::npos);
  EXPECT_FALSE(gone(other.pid));
}

TEST(ClassroomEnds, SigtermEndsEveryProgramAndRemovesTheWorkFolder) {
  classroom_server server;
  open_session a, b;
  ASSERT_TRUE(start_session(server, a, "covercal"));
  ASSERT_TRUE(start_session(server, b, "pctlimit"));
  ASSERT_EQ(folder_entries(server.scratch).size(), 1u);  // the work folder
  const auto status = server.terminate(5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(gone(a.pid));
  EXPECT_TRUE(gone(b.pid));
  EXPECT_TRUE(folder_entries(server.scratch).empty());
}

TEST(ClassroomSafety, ProgramRunsInAPrivateFolderWithACleanEnvironmentAndLimits) {
  classroom_server server;
  open_session s;
  ASSERT_TRUE(start_session(server, s, "covercal"));
  const std::string folder = cwd_of(s.pid);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string environ_text = read_text("/proc/" + std::to_string(s.pid) + "/environ");
  std::replace(environ_text.begin(), environ_text.end(), '\0', '\n');
  EXPECT_EQ(environ_text, "TERM=xterm-256color\nLANG=C.UTF-8\nPATH=/usr/bin:/bin\nHOME=" + folder + "\n");
  const std::string limits = read_text("/proc/" + std::to_string(s.pid) + "/limits");
  EXPECT_EQ(limits.find("Max processes             unlimited"), std::string::npos) << limits;
#ifndef CLASSROOM_SANITIZED
  EXPECT_EQ(limits.find("Max address space         unlimited"), std::string::npos) << limits;
#endif
  EXPECT_EQ(read_text("/proc/" + std::to_string(s.pid) + "/cmdline"), std::string("covercal") + '\0');
}

TEST(ClassroomDownloads, OnlyTheSessionsOwnPlainFilesAreServed) {
  classroom_server server;
  ws_client a, b;
  ASSERT_EQ(a.open(server.port, ws_target(server, "covercal")), 101);
  const run_record run_a = drive(a, covercal_59_steps(), {});
  ASSERT_EQ(run_a.status, 0);
  ASSERT_EQ(b.open(server.port, ws_target(server, "pctlimit")), 101);
  const run_record run_b = drive(b, {"95\r", "59\r", "90\r"}, {});
  ASSERT_EQ(run_b.status, 0) << run_b.output;
  ASSERT_FALSE(run_b.results.empty());
  const std::string id_a = run_a.results.substr(9, 32), id_b = run_b.results.substr(9, 32);
  const std::string work = server.scratch + "/" + folder_entries(server.scratch).at(0);

  // Things a program could have left in its folder, none of which is served.
  ASSERT_EQ(symlink("/etc/passwd", (work + "/" + id_a + "/passwd.sav").c_str()), 0);
  ASSERT_EQ(symlink(("../" + id_b + "/pctlimit.sav").c_str(), (work + "/" + id_a + "/b.sav").c_str()), 0);
  ASSERT_EQ(mkdir((work + "/" + id_a + "/sub").c_str(), 0700), 0);
  std::ofstream(work + "/" + id_a + "/sub/x.sav") << "x";
  std::ofstream(work + "/" + id_a + "/.hidden") << "x";
  ASSERT_EQ(mkfifo((work + "/" + id_a + "/fifo.sav").c_str(), 0600), 0);

  const std::string t = "?token=" + server.token;
  const struct {
    std::string path;
    int status;
  } cases[] = {
      {"/results/" + id_a + "/covercal.sav", 200},
      {"/results/" + id_b + "/pctlimit.sav", 200},
      {"/results/" + id_a + "/pctlimit.sav", 404},
      {"/results/" + id_b + "/covercal.sav", 404},
      {"/results/" + id_a + "/passwd.sav", 404},
      {"/results/" + id_a + "/b.sav", 404},
      {"/results/" + id_a + "/sub", 404},
      {"/results/" + id_a + "/sub/x.sav", 404},
      {"/results/" + id_a + "/.hidden", 404},
      {"/results/" + id_a + "/fifo.sav", 404},
      {"/results/" + id_a + "/../" + id_b + "/pctlimit.sav", 404},
      {"/results/" + id_a + "/..%2f" + id_b + "%2fpctlimit.sav", 404},
      {"/results/" + id_a + "/%2e%2e", 404},
      {"/results/" + id_a + "/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", 404},
      {"/results/" + id_a + "/covercal.sav%00", 404},
      {"/results/" + id_a + "/", 404},
      {"/results/" + id_a, 404},
      {"/results/..%2F" + id_a + "/covercal.sav", 404},
      {"/results/" + std::string(32, '0') + "/covercal.sav", 404},
      {"/results/" + id_a.substr(0, 31) + "/covercal.sav", 404},
      {"/results//etc/passwd", 404},
  };
  for (const auto& c : cases) EXPECT_EQ(http_get(server.port, c.path + t).status, c.status) << c.path;
  EXPECT_EQ(http_get(server.port, "/results/" + id_a + "/covercal.sav").status, 403);
}
