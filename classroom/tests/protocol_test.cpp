// The classroom server's protocol, against the real server and programs.
#include <fcntl.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "classroom/results_table.h"
#include "classroom_client.h"
#include "support/vterm_screen.h"

namespace {
// Builds the Origin header value that a page served by this server would send, with scheme, host
// and port. The port is part of it: the WebSocket test below expects the same host with another
// port to be refused with 403.
std::string origin_of(const classroom_server& server) { return "http://127.0.0.1:" + std::to_string(server.port); }

std::string ws_target(const classroom_server& server, const std::string& program) {
  return "/ws?program=" + program + "&token=" + server.token;
}

// Whether a new run's first frames came: its key, then its program's output.
bool started(ws_client& client) {
  // Both reads take their frames off the connection, so a caller that goes on to drive the same
  // client won't see the run's key or this first output again. The order is fixed: a text frame
  // whose "session" is 32 characters long, then a frame that is not text.
  const auto first = client.read(5s);
  if (!first || !first->text || nlohmann::json::parse(first->data, nullptr, false).value("session", "").size() != 32)
    return false;
  const auto output = client.read(5s);
  return output && !output->text;
}

// A session whose program has started (its first output is in).
struct open_session {
  // A receive_buffer of 0 is the ordinary case. A test that wants the connection to fill up
  // quickly passes a small size, as the one with the client that stops reading does with 16 KiB.
  explicit open_session(int receive_buffer = 0) : client(receive_buffer) {}
  ws_client client;
  // Stays -1 until start_session() finds the process. Check that call's result before passing pid
  // to kill() or gone(), because kill() takes -1 to mean every process the caller may signal.
  pid_t pid = -1;
};

// Finds the program's pid by difference: the processes in the scratch folder before the connection
// opens are compared with those there after the first output. Sessions must therefore be started
// one at a time, since with two new processes the last one listed would win. The key and the first
// output frame are read and thrown away here, so a test that needs either opens its own ws_client.
bool start_session(const classroom_server& server, open_session& s, const std::string& program) {
  // Only this test's sessions run in its scratch folder: the new one is ours.
  const auto before = processes_in(server.scratch);
  if (s.client.open(server.port, ws_target(server, program)) != 101) return false;
  // The run's key comes first, then the program's output: by then it runs in its folder.
  const auto key = s.client.read(5s);
  if (!key || !key->text || !s.client.read(5s)) return false;
  for (pid_t pid : processes_in(server.scratch))
    if (std::find(before.begin(), before.end(), pid) == before.end()) s.pid = pid;
  // Still false when both frames came but no new process was found, for instance because the
  // program had already ended and been reaped.
  return s.pid > 0;
}

// Reads through the stream buffer to the end instead of asking for a size first, because files
// under /proc report a size of 0. A file that cannot be opened gives an empty string, which
// callers can't tell from an empty file.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The session folder (work folder / ID) where process pid runs.
std::string cwd_of(pid_t pid) {
  char path[4096];
  // readlink() writes no terminating NUL, so the string is built from the returned length. A
  // process that is gone gives -1 and so an empty string.
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), path, sizeof path);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Signal 0 delivers nothing and just checks that the process exists. A process that has ended but
// has not been waited for still exists to kill(), so a true result after a hang-up shows that the
// program was reaped as well as stopped.
bool gone(pid_t pid) { return kill(pid, 0) != 0; }

// A plain TCP connection to the server from source (127.0.0.x); -1 if it cannot connect.
// receive_buffer: its receive buffer in bytes; 0 leaves it to the kernel.
int tcp_connect(unsigned short port, const char* source = "127.0.0.1", int receive_buffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Has to come before connect(): TCP settles its window scaling during the handshake, and a small
  // buffer set later would not hold the server's first data back in the same way.
  if (receive_buffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  const timeval wait{5, 0};
  // The 5 second limits stay with the socket. They are what ends read_to_end() on a connection the
  // server leaves open, and closed_within() later replaces the receive limit with its own.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(port);
  // Binding to a chosen loopback address makes one machine look like several clients, since Linux
  // accepts every 127.x.x.x address as local. The port in from is left at 0, so the kernel picks a
  // free one and many connections can share an address.
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Everything the server sends on fd until it closes the connection (or 5 s pass quietly).
std::string read_to_end(int fd) {
  // Ends on a close, a reset or the receive limit set by tcp_connect(), and returns what came
  // until then in all three cases. A caller that must know whether the connection was closed has
  // to ask for that separately.
  std::string all;
  char chunk[8192];
  ssize_t n;
  while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0) all.append(chunk, size_t(n));
  return all;
}

// Sends bytes on a fresh connection and reads the whole answer.
std::string raw_exchange(unsigned short port, const std::string& bytes) {
  const int fd = tcp_connect(port);
  if (fd < 0) return {};
  // send() may take just part of a large request, so the loop goes on from the first byte not yet
  // taken. A failed send ends the loop but not the exchange: a server that refuses an oversized
  // request may close before reading it all, and its answer is still worth reading.
  for (size_t sent = 0; sent < bytes.size();) {
    // Without MSG_NOSIGNAL, writing to a connection the server has already closed would raise
    // SIGPIPE and end the whole test program.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  std::string answer = read_to_end(fd);
  close(fd);
  return answer;
}

// Whether the server closes fd (an orderly end or a reset) within limit.
bool closed_within(int fd, ms limit) {
  // Splits milliseconds into the seconds and microseconds of a timeval: 1500 ms gives 1 s and
  // 500000 us, 1 ms gives 0 s and 1000 us. The limit must be at least 1 ms, because a timeval of
  // zero turns the time limit off and recv() would wait without end.
  const timeval wait{long(limit.count() / 1000), long(limit.count() % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char c;
  // Takes one byte off the stream if there is one. An arriving byte and a timeout both count as
  // "not closed", so call it on connections where no answer is expected, or where losing that byte
  // does not matter.
  const ssize_t n = recv(fd, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// The work folder inside the test's scratch folder.
std::string work_of(const classroom_server& server) {
  // Relies on the scratch folder holding nothing but the work folder, since the first entry is
  // taken without a look at its name. Empty before the server has made it or after it has removed
  // it.
  const auto entries = folder_entries(server.scratch);
  return entries.empty() ? std::string() : server.scratch + "/" + entries.front();
}

// A number field ("wchar: 123", "VmRSS:  456 kB") of a /proc file.
long long proc_field(pid_t pid, const std::string& file, const std::string& field) {
  std::istringstream text(read_text("/proc/" + std::to_string(pid) + "/" + file));
  // The match is tied to the start of the line and includes the colon, so a longer field name that
  // merely begins with the same letters is not taken. atoll() skips the blanks and stops at the
  // unit or the next column: "VmRSS:  456 kB" gives 456, and "Uid:" gives the first of its several
  // numbers.
  for (std::string line; std::getline(text, line);)
    if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
  // Also the answer when the process is gone and its file reads as empty. Checks such as "Uid
  // greater than 0" therefore fail on a missing field instead of passing by accident.
  return -1;
}
}  // namespace

TEST(ClassroomStart, FirstLineNamesTheAddressWithTheRealPort) {
  classroom_server server;
  EXPECT_EQ(server.first_line,
            "pcstats-classroom: open http://127.0.0.1:" + std::to_string(server.port) + "/?token=test-token");
  EXPECT_GT(server.port, 0);
}

TEST(ClassroomStart, AnyAddressIsHandedOutAsTheMachinesOwn) {
  classroom_server server({"--listen", "0.0.0.0:0"});
  ASSERT_GT(server.port, 0);
  const std::string open = "pcstats-classroom: open ";
  ASSERT_EQ(server.first_line.rfind(open + "http://", 0), 0u) << server.first_line;
  const std::string host = server.first_line.substr(open.size(), server.first_line.rfind(':') - open.size());
  EXPECT_EQ(host.find("0.0.0.0"), std::string::npos) << server.first_line;
  EXPECT_EQ(server.second_line, "pcstats-classroom: instructor " + host + ":" + std::to_string(server.port) +
                                    "/instructor?key=" + server.key);
  EXPECT_EQ(http_get(server.port, "/?token=" + server.token).status, 200);
}

// Each row is one complete run of the program. Information goes to standard output with status 0.
// A command line it won't accept gives status 2 and nothing on standard output, and its complaint
// on standard error is discarded by the redirection.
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
    for (char rest[4096]; fgets(rest, sizeof rest, out);) {  // read to the end: --help is longer than a pipe write
    }
    const int status = pclose(out);
    std::string first = line;
    if (!first.empty() && first.back() == '\n') first.pop_back();
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
    EXPECT_EQ(first, c.first_line) << c.args;
  }
}

// The rows pair each accepted way in with near misses. A token one character too long or too short
// must fail, which catches a comparison of prefixes. A token left blank in the address falls back
// to the cookie, the page's script files need no token, and an unknown path is 404 even with the
// right one.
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
    // A refusal's body must hold exactly one line break, so the visitor gets one line of text and
    // not a page.
    if (c.status == 403) {
      EXPECT_EQ(std::count(answer.body.begin(), answer.body.end(), '\n'), 1) << answer.body;
    }
  }
  http_answer page = http_get(server.port, "/?token=" + t);
  EXPECT_NE(page.body.find("xterm.js"), std::string::npos);
  // rfind() with position 0 is a "starts with" test. The cookie must carry this token under the
  // name the cookie rows above use, and HttpOnly keeps page scripts from reading it.
  EXPECT_EQ(page.headers["set-cookie"].rfind("pcstats_token=" + t + ";", 0), 0u);
  EXPECT_NE(page.headers["set-cookie"].find("HttpOnly"), std::string::npos);
}

// Three checks are covered in one table. A wrong token in the address is refused even when the
// cookie is right, while a blank one falls back to the cookie. An Origin header, when sent, must
// match the server's own address and port. An unknown or absent program gives 400, but only to a
// client whose token and origin already passed.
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
  // The expected bytes come from running the same program through a pipe, outside the server. The
  // download is compared with them byte for byte, so any difference caused by running in the
  // browser's terminal would show.
  const std::string expected = covercal_59_piped_results(COVERCAL_BIN);
  ASSERT_FALSE(expected.empty());
  ws_client client;
  ASSERT_EQ(client.open(server.port, ws_target(server, "covercal"), origin_of(server)), 101);
  const run_record run = drive(client, covercal_59_steps(), {});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Enter Sample Size"), std::string::npos);
  // The path's length is checked before it is cut up below: 8 for "results/", 32 for the ID and 13
  // for "/covercal.sav" make 53. A shorter string would make the substr() for the last 13
  // characters throw.
  ASSERT_EQ(run.results.size(), std::string("results/").size() + 32 + std::string("/covercal.sav").size())
      << run.results;
  EXPECT_EQ(run.message, "covercal ended.");
  EXPECT_EQ(run.state, "ended_normally");
  EXPECT_EQ(run.results.substr(run.results.size() - 13), "/covercal.sav");
  EXPECT_TRUE(client.closed());

  http_answer download = http_get(server.port, "/" + run.results + "?token=" + server.token);
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, expected);
  // Named by trainee, program and start, in ASCII and in UTF-8 for every browser.
  const std::string disposition = download.headers["content-disposition"];
  EXPECT_TRUE(std::regex_match(disposition, std::regex("attachment; filename=\"trainee_covercal_[0-9]{8}-[0-9]{6}\\.sav\"; "
                                                       "filename\\*=UTF-8''trainee_covercal_[0-9]{8}-[0-9]{6}\\.sav")))
      << disposition;
  // The cookie is as good as the token in the address.
  EXPECT_EQ(http_get(server.port, "/" + run.results, {{"Cookie", "pcstats_token=" + server.token}}).body, expected);
  EXPECT_EQ(http_get(server.port, "/" + run.results).status, 403);
}

TEST(ClassroomRun, ResizeChangesThePtySizeAndBadSizesAreIgnored) {
  classroom_server server;
  open_session s;
  ASSERT_TRUE(start_session(server, s, "pctlimit"));
  // The pty as the program sees it, opened without becoming our terminal.
  const int tty = open(("/proc/" + std::to_string(s.pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(tty, 0);
  const auto size = [tty] {
    // Zeroed first, so a failed ioctl() reads as 0 by 0, a size that no row expects, instead of
    // leftover memory.
    winsize w{};
    ioctl(tty, TIOCGWINSZ, &w);
    return std::make_pair(int(w.ws_col), int(w.ws_row));
  };
  EXPECT_EQ(size(), std::make_pair(80, 25));
  // The rows depend on their order. The first sets 100 by 30 and the bad ones after it must leave
  // that standing. The last goes back to 80 by 25, which shows that the session still obeys
  // resizes after all the bad frames. 100000 does not fit the pty's 16-bit column count: cut to 16
  // bits it would become 34464, so the row would catch a missing range check.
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
    // The resize is carried out in another process, so the size is read only after barrier() has
    // succeeded. Reading it straight after send() could show the old size.
    ASSERT_TRUE(s.client.barrier());
    EXPECT_EQ(size(), c.size) << c.frame;
  }
  close(tty);
}

TEST(ClassroomLimits, FrameOverTheLimitClosesTheSessionAndEndsItsProgram) {
  // With no grace time the program ends as soon as its connection does. With a longer one, the
  // wait of 2 seconds at the end of the test could run out while the run was still waiting for its
  // trainee.
  classroom_server server({"--grace", "0"});
  open_session s;
  ASSERT_TRUE(start_session(server, s, "covercal"));
  ASSERT_TRUE(s.client.send(std::string(64 * 1024, ' '), true));  // at the limit: ignored text
  ASSERT_TRUE(s.client.send(R"({"resize":{"cols":81,"rows":25}})", true));
  EXPECT_FALSE(gone(s.pid));
  // One byte over: 65536 bytes were accepted above and 65537 must not be. The result of send() is
  // not checked, because the server may close the connection before it has taken the whole frame.
  s.client.send(std::string(64 * 1024 + 1, ' '), true);
  // Output that was already on its way is read off first. The close and its code become visible
  // only once read() has nothing more to give.
  while (s.client.read(5s)) {
  }
  EXPECT_TRUE(s.client.closed());
  EXPECT_EQ(s.client.close_reason().code, boost::beast::websocket::close_code::too_big);
  EXPECT_TRUE(wait_for([&] { return gone(s.pid); }, 2s));
}

// Checks back pressure along the whole path. When the client stops reading, the socket fills, the
// server must stop reading the pty, the pty fills, and the program blocks in its write. The proof
// has two halves: the program's count of written bytes stops rising, and the server's memory has
// hardly grown.
TEST(ClassroomLimits, ClientThatReadsNothingLeavesTheProgramWaitingNotTheServerBuffering) {
  classroom_server server({"--grace", "0"});
  open_session s(16 * 1024);
  ASSERT_TRUE(start_session(server, s, "covercal"));
  ASSERT_TRUE(s.client.send("\x1bOP"));  // F1: the help menu, which every resize paints again
  std::string seen;
  // The screen text can be split over several frames, so the frames are joined and the whole is
  // searched each time. Five quiet seconds end the loop, and the assertion after it reports the
  // failure.
  while (seen.find("HELP  INDEX") == std::string::npos)
    if (auto frame = s.client.read(5s)) seen += frame->data; else break;
  ASSERT_NE(seen.find("HELP  INDEX"), std::string::npos);
  s.client.stop_reading();
  const long long rss_before = proc_field(server.pid, "status", "VmRSS");

  // Resizes keep coming; the program's output soon stops, held up in its pty.
  long long written = proc_field(s.pid, "io", "wchar"), first_written = written;
  int still = 0, batches = 0;
  // Stops once five samples in a row show no new output, about 100 ms apart from the sending. The
  // limit of 400 batches, 20000 resizes, ends the test even if the output keeps flowing, and the
  // check for still == 5 then fails with the number of bytes written.
  for (; still < 5 && batches < 400; ++batches) {
    // The width alternates between 81 and 80 columns so that each frame really changes the size.
    // Repeating one size might give the program nothing to repaint.
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(s.client.send(i % 2 ? R"({"resize":{"cols":80,"rows":25}})" : R"({"resize":{"cols":81,"rows":25}})", true));
    std::this_thread::sleep_for(20ms);
    const long long now = proc_field(s.pid, "io", "wchar");
    still = now == written ? still + 1 : 0;
    written = now;
  }
  EXPECT_EQ(still, 5) << "the program's output never stopped: " << written - first_written << " bytes";
  // Guards against an empty success: a program that had written next to nothing would also look
  // stopped. More than 65536 bytes shows that there was a flow to hold back.
  EXPECT_GT(written - first_written, 64 * 1024) << "the resizes did not make the program write";
  // The replay's logs churn as the menu is painted again; a sanitized server keeps
  // what it frees in quarantine for a while, so its bound is looser.
#ifdef CLASSROOM_SANITIZED
  constexpr long long rss_bound_kib = 16 * 1024;
#else
  constexpr long long rss_bound_kib = 4 * 1024;
#endif
  // VmRSS is given in KiB, so the ordinary bound of 4 * 1024 means 4 MiB of growth.
  EXPECT_LT(proc_field(server.pid, "status", "VmRSS") - rss_before, rss_bound_kib) << "KiB more in the server";
  EXPECT_FALSE(gone(s.pid));
  s.client.drop();
  EXPECT_TRUE(wait_for([&] { return gone(s.pid); }, 2s));  // a program stuck in its output still hangs up
}

// A full server still completes the WebSocket handshake with 101. The refusal comes afterwards as
// a text frame with an "error" member, followed by the close. A client therefore can't take 101 to
// mean that a program has started.
TEST(ClassroomLimits, FullServerAnswersWithAnErrorFrameUntilASessionEnds) {
  classroom_server server({"--grace", "0", "--max-sessions", "1"});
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
  // The test waits until the first program has left the process table before it asks for the
  // place, since dropping a connection takes effect in the server a moment later.
  ASSERT_TRUE(wait_for([&] { return gone(first_pid); }, 2s));
  // The freed place is taken at once by the next trainee.
  ws_client third;
  ASSERT_EQ(third.open(server.port, ws_target(server, "pctlimit")), 101);
  EXPECT_TRUE(started(third));
}

TEST(ClassroomEnds, DroppedConnectionWithNoGraceHangsUpAndReapsTheProgramAndItsFolderWithoutResultsGoes) {
  classroom_server server({"--grace", "0"});
  open_session s;
  ASSERT_TRUE(start_session(server, s, "covercal"));
  const std::string folder = cwd_of(s.pid);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask keeps the nine permission bits, so the file type bits in st_mode don't disturb the
  // comparison. 0700 leaves the folder to its owner alone.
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
  classroom_server server({"--grace", "0"});
  // Each client is destroyed right after the handshake, without reading a frame, so its hang-up
  // falls close to the start of its program. Thirty attempts give the hang-up many chances to land
  // between fork and exec.
  for (int i = 0; i < 30; ++i) {
    ws_client client;
    ASSERT_EQ(client.open(server.port, ws_target(server, "covercal")), 101) << "attempt " << i;
  }
  EXPECT_TRUE(wait_for([&] { return processes_in(server.scratch).empty(); }, 3s));
  // A session started after all those hang-ups proves that the server itself survived them.
  open_session s;
  EXPECT_TRUE(start_session(server, s, "pctlimit"));
}

TEST(ClassroomEnds, IdleSessionEndsWithTheHangUpsStatus) {
  classroom_server server({"--idle", "1"});
  ws_client client;
  ASSERT_EQ(client.open(server.port, ws_target(server, "pctlimit")), 101);
  const run_record run = drive(client, {}, {}, 150ms, 10s);
  // The shell's convention for a program ended by a signal is 128 plus the signal's number. SIGHUP
  // is 1, so the status is 129.
  EXPECT_EQ(run.status, 128 + SIGHUP);
  EXPECT_EQ(run.message, "The classroom ended this run: nobody typed for 1 second.");
  EXPECT_EQ(run.state, "ended_idle");
  EXPECT_TRUE(client.closed());
}

// The two programs take the same key differently. covercal catches the interrupt, shows a prompt
// and leaves with status 1 after Esc, while pctlimit is ended by the signal itself and gives 128 +
// 2 = 130. The reported state must be "stopped_ctrl_c" for both, so it can't be derived from the
// status alone.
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
  const std::string words[] = {"covercal was stopped with Ctrl-C.", "pctlimit was stopped with Ctrl-C."};
  for (const auto& c : cases) {
    ws_client client;
    ASSERT_EQ(client.open(server.port, ws_target(server, c.program)), 101);
    const run_record run = drive(client, c.steps, {}, 300ms, 10s);
    EXPECT_EQ(run.status, c.status) << c.program << run.output;
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
    // The row's index comes from its address, so the loop variable must remain a reference into
    // cases; a copy would make the subtraction meaningless. The words have to stay in the same
    // order as the rows.
    EXPECT_EQ(run.message, words[&c - cases]);
    EXPECT_EQ(run.state, "stopped_ctrl_c");
  }
}

TEST(ClassroomEnds, CrashedProgramEndsOnlyItsSession) {
  classroom_server server;
  open_session crashing, other;
  ASSERT_TRUE(start_session(server, crashing, "covercal"));
  ASSERT_TRUE(start_session(server, other, "pctlimit"));
  // The signal goes straight to the program, past the server, as a real crash would. The server
  // sees a child that died by signal 11 and must report 139.
  kill(crashing.pid, SIGSEGV);
  const run_record crashed = drive(crashing.client, {}, {}, 150ms, 5s);
  EXPECT_EQ(crashed.status, 128 + SIGSEGV);
  ASSERT_TRUE(other.client.send("95\r"));
  std::string seen;
  // The echo of "95" may come in pieces or after other output, so the frames are joined until it
  // shows. Its arrival proves that the second session still carries keys in and output back after
  // the first one's crash.
  while (const auto frame = other.client.read(2s)) {
    seen += frame->data;
    if (seen.find("95") != std::string::npos) break;
  }
  EXPECT_NE(seen.find("95"), std::string::npos);
  EXPECT_FALSE(gone(other.pid));
}

// The checks run after terminate() has returned the server's exit status, so they describe what it
// leaves behind: neither program running, and a scratch folder without the work folder that was
// there before.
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
  // The kernel separates the variables with NUL bytes. Turning them into line breaks lets one
  // comparison cover the entire environment, so any further variable inherited from the server, or
  // a changed order, fails the test.
  std::replace(environ_text.begin(), environ_text.end(), '\0', '\n');
  EXPECT_EQ(environ_text, "TERM=xterm-256color\nLANG=C.UTF-8\nPATH=/usr/bin:/bin\nHOME=" + folder + "\n");
  const std::string limits = read_text("/proc/" + std::to_string(s.pid) + "/limits");
  // Looks for the kernel's own table row, so the blanks between name and value must match its
  // column layout exactly. With other spacing the text would not be found and the check would pass
  // whatever the limit was.
  EXPECT_EQ(limits.find("Max processes             unlimited"), std::string::npos) << limits;
#ifndef CLASSROOM_SANITIZED
  EXPECT_EQ(limits.find("Max address space         unlimited"), std::string::npos) << limits;
#endif
  // /proc shows each argument followed by a NUL. The NULs are added as single characters because a
  // C string literal would end at the first one.
  const std::string args = std::string("covercal") + '\0' + "--chart" + '\0' + "chart.png" + '\0';
  EXPECT_EQ(read_text("/proc/" + std::to_string(s.pid) + "/cmdline"), args);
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
  // "results/" is 8 characters long, so the 32 characters from position 8 are the session's ID,
  // which is also the name of its folder in the work folder.
  const std::string id_a = run_a.results.substr(8, 32), id_b = run_b.results.substr(8, 32);
  const std::string work = server.scratch + "/" + folder_entries(server.scratch).at(0);

  // Things a program could have left in its folder, none of which is served.
  ASSERT_EQ(symlink("/etc/passwd", (work + "/" + id_a + "/passwd.sav").c_str()), 0);
  // A link between two sessions' folders: the target is itself a file that may be downloaded, but
  // not through the other session's address. Following the link would mix up two trainees'
  // results.
  ASSERT_EQ(symlink(("../" + id_b + "/pctlimit.sav").c_str(), (work + "/" + id_a + "/b.sav").c_str()), 0);
  ASSERT_EQ(mkdir((work + "/" + id_a + "/sub").c_str(), 0700), 0);
  // The temporary stream is destroyed at the end of the statement, which writes and closes the
  // file before the requests below are made.
  std::ofstream(work + "/" + id_a + "/sub/x.sav") << "x";
  std::ofstream(work + "/" + id_a + "/.hidden") << "x";
  // Opening a FIFO for reading normally waits until someone writes to it. A server that opened
  // this one without checking the file type could stand still for everybody.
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
  // Each request carries the right token, so a 404 here is a judgement on the path alone. The rows
  // cover plain and percent-encoded ways out of the folder, an encoded NUL after a valid name, and
  // IDs that are wrong or one character short.
  for (const auto& c : cases) EXPECT_EQ(http_get(server.port, c.path + t).status, c.status) << c.path;
  EXPECT_EQ(http_get(server.port, "/results/" + id_a + "/covercal.sav").status, 403);
}

// --- What a red team found (the classroom's caps, limits and ends) ---

TEST(ClassroomAttacks, IdleConnectionsTakeNoDescriptorAwayFromARunningSessionsResults) {
  // 256 descriptors in all; 400 connections that never send a request, from
  // one address with no per-address cap: the total cap and the reserve hold.
  classroom_server server({"--per-address-connections", "0"}, "test-token", 256);
  ws_client client;
  ASSERT_EQ(client.open(server.port, ws_target(server, "covercal")), 101);
  std::vector<int> idle;
  for (int i = 0; i < 400; ++i)
    if (const int fd = tcp_connect(server.port, "127.0.0.2"); fd >= 0) idle.push_back(fd);
  // Counts the connections made from the client's side. One that the server closes straight away
  // is still in the list, since the kernel completes the handshake before the server decides.
  ASSERT_GT(idle.size(), 300u);
  std::this_thread::sleep_for(200ms);  // all of them accepted (or refused) by now
  // Descriptors stay in reserve: the server never runs out.
  const size_t held = folder_entries("/proc/" + std::to_string(server.pid) + "/fd").size();
  EXPECT_LE(held, 256u - 16u) << "descriptors the server holds";
  const run_record run = drive(client, covercal_59_steps(), {});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(run.results.empty()) << "the session's end lost its results";
  for (int fd : idle) close(fd);
  if (!run.results.empty()) {
    // The idle connections have just been closed, but the server may take a moment to notice and
    // free their places. The download is therefore tried again for up to 3 seconds instead of
    // once.
    EXPECT_TRUE(wait_for([&] { return http_get(server.port, "/" + run.results + "?token=" + server.token).status == 200; }, 3s));
  }
}

TEST(ClassroomAttacks, IdleConnectionsFromOneAddressLeaveThePageAndNewSessionsToOthers) {
  classroom_server server({"--per-address-connections", "50"}, "test-token", 256);
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i)
    if (const int fd = tcp_connect(server.port, "127.0.0.2"); fd >= 0) idle.push_back(fd);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(http_get(server.port, "/?token=" + server.token).status, 200);
  open_session s;
  EXPECT_TRUE(start_session(server, s, "covercal"));
  // The 51st and later from that address were closed at once.
  int closed = 0;
  // A connection the server has closed answers at once, and one it keeps costs the 1 ms wait. With
  // all 300 connected, at least 250 must turn out closed.
  for (int fd : idle) closed += closed_within(fd, 1ms) ? 1 : 0;
  EXPECT_GE(closed, int(idle.size()) - 50);
  for (int fd : idle) close(fd);
}

TEST(ClassroomAttacks, ConnectionsOverTheCapAreClosedAtOnce) {
  classroom_server server({"--connections", "5"});
  std::vector<int> held;
  // The five connections are spread over two addresses, three from one and two from the other.
  // What fills up is therefore the total cap.
  for (int i = 0; i < 5; ++i) held.push_back(tcp_connect(server.port, i % 2 ? "127.0.0.2" : "127.0.0.3"));
  std::this_thread::sleep_for(100ms);
  // Connecting succeeds even though the server is full, because the kernel finishes the handshake
  // by itself. The refusal shows as an immediate close, which is why the test asks closed_within()
  // and does not expect tcp_connect() to fail.
  const int over = tcp_connect(server.port);
  ASSERT_GE(over, 0);
  EXPECT_TRUE(closed_within(over, 2s));
  close(over);
  for (int fd : held) EXPECT_FALSE(closed_within(fd, 1ms));
  close(held[0]);
  // A place freed is taken again.
  EXPECT_TRUE(wait_for([&] { return http_get(server.port, "/xterm.css").status == 200; }, 2s));
  for (int fd : held) close(fd);
}

// One connection says nothing and the other sends a request without its final blank line. Both
// must go after the request time of 1 second: sending some bytes must not buy the second one more
// time.
TEST(ClassroomAttacks, ConnectionWithoutAWholeRequestIsClosedInTime) {
  classroom_server server({"--request-time", "1", "--keepalive-time", "1"});
  const int silent = tcp_connect(server.port);
  const int partial = tcp_connect(server.port);
  ASSERT_GE(silent, 0);
  ASSERT_GE(partial, 0);
  const std::string start = "GET /xterm.js HTTP/1.1\r\nHost: x\r\n";  // and never the blank line
  ASSERT_EQ(send(partial, start.data(), start.size(), MSG_NOSIGNAL), ssize_t(start.size()));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(closed_within(silent, 3s));
  // Needs just 1 second more, because both connections were opened together and their time has
  // been running side by side during the wait for the first.
  EXPECT_TRUE(closed_within(partial, 1s));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  close(silent);
  close(partial);
  // A kept-alive connection that sends no next request goes too.
  const int kept = tcp_connect(server.port);
  const std::string request = "GET /xterm.css HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(kept, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
  EXPECT_NE(read_to_end(kept).find("200 OK"), std::string::npos);  // read until the server closes it
  close(kept);
}

// Each client asks for a large file and then reads none of it, with a receive buffer of 4096 bytes
// so that little can leave the server. If each answer held its own copy, about 48800 KB would pile
// up. The bound of 12288 KiB lies well below that and leaves room for ordinary per-connection
// memory.
TEST(ClassroomAttacks, ClientsThatDoNotReadThePagesFilesCostTheServerNoCopyOfThem) {
  classroom_server server;
  const long long rss_before = proc_field(server.pid, "status", "VmRSS");
  const std::string request = "GET /xterm.js HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<int> readers;
  for (int i = 0; i < 100; ++i) {
    const int fd = tcp_connect(server.port, "127.0.0.2", 4096);
    if (fd < 0) continue;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    readers.push_back(fd);
  }
  // All 100 must be connected, or the memory bound would be met simply because fewer answers were
  // waiting.
  ASSERT_EQ(readers.size(), 100u);
  std::this_thread::sleep_for(500ms);
  const long long grown = proc_field(server.pid, "status", "VmRSS") - rss_before;
  // A copy each would be 100 x 488 KB.
  EXPECT_LT(grown, 12 * 1024) << "KiB more in the server";
  for (int fd : readers) close(fd);
}

TEST(ClassroomAttacks, SessionsPerAddressAreCapped) {
  classroom_server server({"--grace", "0", "--per-address", "2"});
  open_session a, b;
  ASSERT_TRUE(start_session(server, a, "covercal"));
  ASSERT_TRUE(start_session(server, b, "pctlimit"));
  ws_client third;
  ASSERT_EQ(third.open(server.port, ws_target(server, "covercal")), 101);
  const auto frame = third.read(5s);
  ASSERT_TRUE(frame && frame->text);
  EXPECT_NE(frame->data.find("already has 2 sessions"), std::string::npos) << frame->data;
  // Another address still gets one.
  ws_client other;
  // Has to be set before open(), since the source address is fixed when the connection is made.
  other.source = "127.0.0.2";
  ASSERT_EQ(other.open(server.port, ws_target(server, "covercal")), 101);
  EXPECT_TRUE(started(other));
  // One ends: its place is free again.
  const pid_t a_pid = a.pid;
  a.client.drop();
  ASSERT_TRUE(wait_for([&] { return gone(a_pid); }, 2s));
  open_session c;
  EXPECT_TRUE(start_session(server, c, "covercal"));
}

// The download is tried once straight after the run, to show that the file was there, and then
// until it gives 404. The folder must already be off the disk at that moment: the last check does
// not wait, so hiding the link before deleting the files would fail.
TEST(ClassroomAttacks, KeptFolderGoesWhenItsKeepTimeEnds) {
  classroom_server server({"--keep", "1"});
  ws_client client;
  ASSERT_EQ(client.open(server.port, ws_target(server, "covercal")), 101);
  const run_record run = drive(client, covercal_59_steps(), {});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_FALSE(run.results.empty());
  const std::string download = "/" + run.results + "?token=" + server.token;
  EXPECT_EQ(http_get(server.port, download).status, 200);
  const std::string folder = work_of(server) + "/" + run.results.substr(8, 32);
  EXPECT_TRUE(wait_for([&] { return http_get(server.port, download).status == 404; }, 3s));
  struct stat st;
  EXPECT_NE(stat(folder.c_str(), &st), 0) << folder;
}

// With room for one kept folder, the end of the second run must push out the first. The newer
// download keeps working and the older gives 404, which tells "oldest first" from a server that
// simply refuses to keep more.
TEST(ClassroomAttacks, FoldersKeptAreCappedOldestFirst) {
  classroom_server server({"--max-kept", "1"});
  std::vector<std::string> results;
  for (int i = 0; i < 2; ++i) {
    ws_client client;
    ASSERT_EQ(client.open(server.port, ws_target(server, "covercal")), 101);
    const run_record run = drive(client, covercal_59_steps(), {});
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_FALSE(run.results.empty());
    results.push_back("/" + run.results + "?token=" + server.token);
  }
  EXPECT_EQ(http_get(server.port, results[0]).status, 404);
  EXPECT_EQ(http_get(server.port, results[1]).status, 200);
  // The work folder holds the lock and the one kept folder.
  EXPECT_EQ(folder_entries(work_of(server)).size(), 2u);
}

TEST(ClassroomAttacks, SessionsThatWriteNoResultsLeaveNoFolders) {
  classroom_server server({"--grace", "0"});
  for (int i = 0; i < 20; ++i) {
    ws_client client;
    ASSERT_EQ(client.open(server.port, ws_target(server, "pctlimit")), 101);
    ASSERT_TRUE(client.read(5s));
  }
  // The whole listing is compared, so one leftover session folder fails the check just as a
  // missing lock file does. Waiting is needed because the last programs are still being ended when
  // the loop is done.
  EXPECT_TRUE(wait_for([&] { return folder_entries(work_of(server)) == std::vector<std::string>{"lock"}; }, 5s));
}

TEST(ClassroomAttacks, ProgramsRunWithNoNewPrivilegesNoCoreAndNotAsRoot) {
  classroom_server server;
  open_session s;
  ASSERT_TRUE(start_session(server, s, "covercal"));
  const std::string status = read_text("/proc/" + std::to_string(s.pid) + "/status");
  EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
  const std::string limits = read_text("/proc/" + std::to_string(s.pid) + "/limits");
  // Both columns must be 0, the soft limit and the hard one. With a hard limit above 0, the
  // program could raise its own soft limit again.
  EXPECT_NE(limits.find("Max core file size        0                    0"), std::string::npos) << limits;
  // Only a server started by root can change to another user, so the checks on user, group and
  // folder owner run just in that case.
  if (geteuid() == 0) {
    EXPECT_GT(proc_field(s.pid, "status", "Uid"), 0) << status;
    EXPECT_GT(proc_field(s.pid, "status", "Gid"), 0) << status;
    const size_t groups = status.find("Groups:");
    ASSERT_NE(groups, std::string::npos);
    // The 7 is the length of "Groups:". What remains up to the line's end may hold blanks and tabs
    // only: a number there would be a supplementary group the program still belongs to after its
    // user was changed.
    const std::string listed = status.substr(groups + 7, status.find('\n', groups) - groups - 7);
    EXPECT_EQ(listed.find_first_not_of(" \t"), std::string::npos) << "supplementary groups: " << listed;
    struct stat st;
    ASSERT_EQ(stat(cwd_of(s.pid).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_t(proc_field(s.pid, "status", "Uid")));  // its folder is its own
  }
}

TEST(ClassroomAttacks, StartedAsRootWithoutItsUserTheServerRefusesToStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  // Standard error is joined to standard output here, because the complaint is expected there and
  // popen() reads just the one stream. The status is 1, unlike the 2 that a malformed command line
  // gives.
  FILE* out = popen((std::string(CLASSROOM_BIN) + " --listen 127.0.0.1:0 --user no-such-user-here 2>&1").c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[512] = "";
  if (!fgets(line, sizeof line, out)) line[0] = '\0';
  const int status = pclose(out);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(std::string(line).find("no-such-user-here"), std::string::npos) << line;
}

// The extra files are put into the folder after the run has ended. notes.sav has the right ending
// and is still refused, so what counts is the program's own results file and not the look of a
// name.
TEST(ClassroomAttacks, OnlyTheResultsFileTheProgramWritesIsServed) {
  classroom_server server;
  ws_client client;
  ASSERT_EQ(client.open(server.port, ws_target(server, "covercal")), 101);
  const run_record run = drive(client, covercal_59_steps(), {});
  ASSERT_FALSE(run.results.empty());
  const std::string id = run.results.substr(8, 32);
  const std::string folder = work_of(server) + "/" + id;
  std::ofstream(folder + "/core") << "a core file";
  std::ofstream(folder + "/notes.sav") << "x";
  const std::string t = "?token=" + server.token;
  EXPECT_EQ(http_get(server.port, "/results/" + id + "/covercal.sav" + t).status, 200);
  EXPECT_EQ(http_get(server.port, "/results/" + id + "/core" + t).status, 404);
  EXPECT_EQ(http_get(server.port, "/results/" + id + "/notes.sav" + t).status, 404);
}

// Each of these signals ends a process by default, which would leave programs and folders behind.
// A new server and session are used for each one, and the server must leave with status 0 instead
// of being recorded as killed by the signal.
TEST(ClassroomAttacks, EverySignalThatWouldEndTheServerEndsItCleanly) {
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPWR, SIGRTMIN + 1}) {
    classroom_server server;
    open_session s;
    ASSERT_TRUE(start_session(server, s, "pctlimit"));
    ASSERT_EQ(folder_entries(server.scratch).size(), 1u);
    kill(server.pid, sig);
    int status = 0;
    ASSERT_TRUE(wait_for([&] { return waitpid(server.pid, &status, WNOHANG) == server.pid; }, 5s)) << sig;
    // The wait above has already collected this process, so its number no longer names the server
    // and is cleared before the object is destroyed.
    server.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig << " status " << status;
    EXPECT_TRUE(gone(s.pid)) << sig;
    EXPECT_TRUE(folder_entries(server.scratch).empty()) << sig;
  }
}

TEST(ClassroomAttacks, WorkFoldersOfServersThatNoLongerRunAreRemovedAtStart) {
  // mkdtemp() writes the finished name over the X characters, so the pattern has to be an array
  // that can be changed and not a pointer to a literal.
  char pattern[] = "/tmp/classroom-stale.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string parent = pattern;
  // Each imitation work folder holds a session folder with a results file in it, so removing one
  // takes more than a plain rmdir().
  const auto make = [&](const std::string& name, bool lock_file) {
    mkdir((parent + "/" + name).c_str(), 0700);
    mkdir((parent + "/" + name + "/0123").c_str(), 0700);
    std::ofstream(parent + "/" + name + "/0123/covercal.sav") << "x";
    if (lock_file) std::ofstream(parent + "/" + name + "/lock") << "";
  };
  make("pcstats-classroom.stale1", true);   // no server holds its lock: goes
  make("pcstats-classroom.alive1", true);   // its lock held (by us, as its server would): stays
  make("pcstats-classroom.other1", false);  // not provably ours: stays
  make("pcstats-classroom-x", true);        // not the name: stays
  // The link's name fits the pattern and its target is the stale folder, which is about to go. The
  // link itself must stay, so a later check still counts it although it then points nowhere.
  ASSERT_EQ(symlink((parent + "/pcstats-classroom.stale1").c_str(), (parent + "/pcstats-classroom.link12").c_str()), 0);
  const int held = open((parent + "/pcstats-classroom.alive1/lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  // flock() locks belong to the open file and not to a name, so the server's own attempt on this
  // file conflicts with the one held here. That conflict is how it can tell a folder in use from a
  // stale one.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  {
    classroom_server server({"--work", parent});
    ASSERT_GT(server.port, 0);
    auto entries = folder_entries(parent);
    std::sort(entries.begin(), entries.end());
    // Five entries: the server's own new folder, alive1, other1, the link and the one with the
    // hyphen; stale1 is gone. After sorting, the hyphen name comes first because '-' sorts before
    // '.', which is why entries[0] can be named exactly.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], "pcstats-classroom-x");
    EXPECT_EQ(entries[1].substr(0, 18), "pcstats-classroom.");  // the new server's own
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "pcstats-classroom.stale1"), 0);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "pcstats-classroom.alive1"), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "pcstats-classroom.other1"), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "pcstats-classroom.link12"), 1);
    // A second server leaves the first one's folder, whose lock the first holds.
    classroom_server second({"--work", parent});
    ASSERT_GT(second.port, 0);
    EXPECT_EQ(folder_entries(parent).size(), 6u);
  }
  close(held);
  std::filesystem::remove_all(parent);
}

TEST(ClassroomAttacks, BadRequestsGetTheirStatusAndAClosedConnection) {
  classroom_server server;
  // Keeps the status line alone. With no line end in the answer the whole text is returned, and an
  // empty answer stays empty, so a connection closed without a reply shows up as a mismatch.
  const auto status_of = [](const std::string& answer) { return answer.substr(0, answer.find("\r\n")); };
  EXPECT_EQ(status_of(raw_exchange(server.port, "NOT A REQUEST\r\n\r\n")), "HTTP/1.1 400 Bad Request");
  // A single header of 17 KiB is answered with 431, and the 20000 byte body below with 413. They
  // are two separate limits, so the request with the large body keeps its headers short.
  EXPECT_EQ(status_of(raw_exchange(server.port, "GET / HTTP/1.1\r\nX: " + std::string(17 * 1024, 'a') + "\r\n\r\n")),
            "HTTP/1.1 431 Request Header Fields Too Large");
  const std::string big = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 20000\r\n\r\n" + std::string(20000, 'b');
  const std::string too_big = raw_exchange(server.port, big);
  EXPECT_EQ(status_of(too_big), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(too_big.find("Connection: close"), std::string::npos) << too_big;
  // Asks for the connection to be closed so that read_to_end() returns as soon as the answer is
  // complete, without waiting out the kept-alive connection or its own 5 seconds.
  const std::string post = raw_exchange(server.port, "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_of(post), "HTTP/1.1 405 Method Not Allowed");
  EXPECT_NE(post.find("Allow: GET, HEAD\r\n"), std::string::npos) << post;
}

TEST(ClassroomAttacks, HeadAnswersThePagesFilesWithTheirLengthAndNoBody) {
  classroom_server server;
  for (const std::string& target : {std::string("/xterm.js"), std::string("/classroom.js"), "/?token=" + server.token}) {
    const http_answer get = http_get(server.port, target);
    ASSERT_EQ(get.status, 200) << target;
    const std::string head = raw_exchange(server.port, "HEAD " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "HTTP/1.1 200 OK") << target;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(get.body.size()) + "\r\n"), std::string::npos) << head;
    // The headers end with a blank line of 4 characters, "\r\n\r\n", so an answer without a body
    // is exactly that much longer than the position found. A GET of the same address supplies the
    // Content-Length to compare with.
    EXPECT_EQ(head.size(), head.find("\r\n\r\n") + 4) << "a body came after the headers of " << target;
  }
}

// The close code matters to the client: "going away" sets a server that is stopping apart from a
// run that has ended. The frames before it are read off first, since the code is known only after
// the close has arrived.
TEST(ClassroomAttacks, SigtermClosesEachWebSocketAsGoingAway) {
  classroom_server server;
  open_session s;
  ASSERT_TRUE(start_session(server, s, "covercal"));
  kill(server.pid, SIGTERM);
  while (s.client.read(5s)) {
  }
  EXPECT_TRUE(s.client.closed());
  EXPECT_EQ(s.client.close_reason().code, boost::beast::websocket::close_code::going_away);
}

// --- A run outlives its connection ---

namespace {
// The browser's answers: a sixel terminal with its window's size in pixels.
const terminal_answers sixel_terminal = {"\x1b[?62;4;9;22c", "\x1b[4;475;771t"};

// Replays the bytes into a new emulator of 25 rows and 80 columns, the size a session starts with.
// Tests compare these snapshots and not the bytes, because a replay may draw the same screen with
// other sequences than the program used.
vt_snapshot screen_of(const std::string& bytes) {
  vterm_screen vt;
  vts_open(vt, 25, 80);
  vts_feed(vt, bytes);
  return vts_snapshot(vt);
}

// The cells alone, the cursor left out.
vt_snapshot cells_of(vt_snapshot screen) {
  // Works on its own copy, since the parameter is passed by value. Setting the cursor to one fixed
  // place on both sides of a comparison takes it out of the result.
  screen.cursor_row = screen.cursor_col = 0;
  screen.cursor_visible = true;
  return screen;
}

std::string dump_of(const std::string& bytes) {
  vterm_screen vt;
  vts_open(vt, 25, 80);
  vts_feed(vt, bytes);
  return vts_dump(vt);
}

// Names an existing run by its key where ws_target() names a program to start. The token is still
// needed beside it.
std::string reattach_target(const classroom_server& server, const std::string& key) {
  return "/ws?session=" + key + "&token=" + server.token;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> slice(const std::vector<std::string>& v, size_t from, size_t to) {
  // Takes from up to but not including to, and cuts to down to the length of the list:
  // slice(steps, 6, 11) gives the last five of eleven steps. from itself is not cut, so it must
  // not be greater than the length.
  return {v.begin() + long(from), v.begin() + long(std::min(to, v.size()))};
}

nlohmann::json sessions_of(const classroom_server& server) {
  // Parsing without exceptions turns an answer that is not JSON, such as a one-line refusal, into
  // a discarded value. That is no array, so listed_as() then reports the run as not found.
  return nlohmann::json::parse(http_get(server.port, "/instructor/sessions?key=" + server.key).body, nullptr, false);
}

// The instructor's entry for the run named name; null when there is none.
nlohmann::json listed_as(const classroom_server& server, const std::string& name) {
  const nlohmann::json list = sessions_of(server);
  if (list.is_array())
    for (const auto& entry : list)
      if (entry.value("name", "") == name) return entry;
  return nullptr;
}

// Whether the entry named name shows field == value within a second.
bool listed_soon(const classroom_server& server, const std::string& name, const std::string& field,
                 const std::string& value) {
  // Asks the server afresh each time, as a state change after a dropped connection shows up a
  // little later. An absent entry or a null field counts as "not yet" and not as an error.
  return wait_for([&] {
    const auto entry = listed_as(server, name);
    return entry.is_object() && entry[field].is_string() && entry[field] == value;
  }, 1s);
}
}  // namespace

// One undisturbed run supplies the final screen and a piped run supplies the results. Each row
// then plays the same run with a drop at a different place, comes back with the key, and must
// reach the same screen at the drop, the same final screen and the same file.
TEST(ClassroomReattach, DropAnywhereInARunComesBackToTheSameScreenAndTheSameResults) {
  classroom_server server({"--per-address", "0"});
  const std::string expected = covercal_59_piped_results(COVERCAL_BIN);
  ASSERT_FALSE(expected.empty());
  ws_client whole;
  ASSERT_EQ(whole.open(server.port, ws_target(server, "covercal")), 101);
  const run_record undropped = drive(whole, covercal_59_steps(), sixel_terminal);
  ASSERT_EQ(undropped.status, 0) << undropped.output;
  const vt_snapshot last_screen = screen_of(undropped.output);

  const std::vector<std::string> steps = covercal_59_steps();  // 3 answers, then 8 key waits
  const struct {
    const char* where;
    std::vector<std::string> before, after;
    const char* shown;   // on the screen at the drop
    bool ends_away;      // the last key goes just before the drop: the run ends with nobody there
  } cases[] = {
      {"at a prompt", slice(steps, 0, 1), slice(steps, 1, 11), "Lower", false},
      {"in the help", {"\x1bOP", "\r"}, joined({"\x1b", "\x1b", " "}, steps), "Esc to quit help", false},
      {"in the chart", slice(steps, 0, 6), slice(steps, 6, 11), "\x1bP", false},
      {"at the review", steps, {}, "REVIEW", true},
  };
  for (const auto& c : cases) {
    ws_client first;
    ASSERT_EQ(first.open(server.port, ws_target(server, "covercal")), 101) << c.where;
    // For the row that ends while nobody is there, the last step is held back, so 10 of the 11 are
    // driven here. The last key is then sent by hand straight before the drop, because waiting for
    // its effect would let the run end with the client still connected.
    run_record one = drive_steps(first, slice(c.before, 0, c.before.size() - (c.ends_away ? 1 : 0)), sixel_terminal);
    ASSERT_EQ(one.key.size(), 32u) << c.where;
    if (c.ends_away) {
      ASSERT_TRUE(first.send(c.before.back()));
      // The hand-sent key must be added to the count, since the server's "received" is later
      // compared with it.
      one.sent += c.before.back().size();
    }
    first.drop();
    if (c.ends_away) {
      ASSERT_TRUE(wait_for([&] { return processes_in(server.scratch).empty(); }, 5s)) << c.where;
    }
    // libvterm restores on leaving the alternate screen the cursor that a
    // DECSC there saved (one slot for both screens); xterm and xterm.js keep
    // one per screen, as the replay does. After the chart, cells are compared.
    const auto seen = [&c](vt_snapshot screen) { return c.ends_away ? cells_of(screen) : screen; };
    // For the run that ended alone, the client never saw its last output, so the screen to expect
    // comes from the undisturbed run. In the other rows it is what the client had received when it
    // dropped.
    const vt_snapshot at_drop = seen(c.ends_away ? last_screen : screen_of(one.output));

    ws_client again;
    ASSERT_EQ(again.open(server.port, reattach_target(server, one.key)), 101) << c.where;
    const reattach_record back = read_reattach(again);
    ASSERT_TRUE(back.ended) << c.where << ": " << back.header.dump();
    EXPECT_EQ(back.header["session"], one.key) << c.where;
    // The number of input bytes the server has taken must equal what was sent before the drop.
    // With it a returning client can tell which keys arrived, so that none is lost or typed twice.
    EXPECT_EQ(back.header["received"], one.sent) << c.where;
    EXPECT_EQ(seen(screen_of(back.replay)), at_drop) << c.where << "\n" << vts_diff(screen_of(back.replay), at_drop)
                                                     << "replayed:\n" << dump_of(back.replay);
    EXPECT_NE(back.replay.find(c.shown), std::string::npos) << c.where;

    const run_record rest = drive(again, c.after, sixel_terminal);
    EXPECT_EQ(rest.status, 0) << c.where << rest.output;
    // The output after the return is fed in behind the replay. It comes out right only if the
    // replay also restored the terminal's state, such as the modes and the cursor, which later
    // output builds on.
    EXPECT_EQ(seen(screen_of(back.replay + rest.output)), seen(last_screen))
        << c.where << "\n" << vts_diff(screen_of(back.replay + rest.output), last_screen);
    ASSERT_FALSE(rest.results.empty()) << c.where;
    EXPECT_EQ(http_get(server.port, "/" + rest.results + "?token=" + server.token).body, expected) << c.where;
  }
}

TEST(ClassroomReattach, ASecondTabTakesTheRunOverAndTheFirstIsToldWhy) {
  classroom_server server;
  ws_client first;
  ASSERT_EQ(first.open(server.port, ws_target(server, "pctlimit")), 101);
  const run_record start = drive_steps(first, {}, {});
  ASSERT_EQ(start.key.size(), 32u);
  // The clients live behind pointers because holder keeps the address of one of them while the
  // list grows. Stored directly in the vector, they would move and leave holder pointing at
  // nothing.
  std::vector<std::unique_ptr<ws_client>> tabs;
  ws_client* holder = &first;
  for (int i = 0; i < 3; ++i) {  // each new tab takes it from the one before
    tabs.push_back(std::make_unique<ws_client>());
    ASSERT_EQ(tabs.back()->open(server.port, reattach_target(server, start.key)), 101);
    EXPECT_TRUE(read_reattach(*tabs.back()).ended);
    // The tab that lost the run gets the reason in a frame and then close code 4001, from the
    // range WebSocket leaves to applications. A page can thereby tell a takeover from a broken
    // connection and not fight for the run by reconnecting.
    const run_record told = drive(*holder, {}, {}, 150ms, 3s);
    EXPECT_EQ(told.error, "opened in another tab") << i;
    EXPECT_TRUE(holder->closed()) << i;
    EXPECT_EQ(holder->close_reason().code, 4001) << i;
    holder = tabs.back().get();
  }
  const run_record typed = drive_steps(*holder, {"95\r"}, {});
  EXPECT_NE(typed.output.find("95"), std::string::npos) << typed.output;
  EXPECT_TRUE(typed.error.empty()) << typed.error;

  // The near misses include the real key with one character added or removed, the server's two
  // other secrets and a text of 4000 characters. All are answered with the same words after a
  // normal handshake, so the reply does not tell how close a guess was.
  const std::string unknown[] = {std::string(32, '0'), "", start.key + "0", start.key.substr(1), server.key,
                                 server.token, std::string(4000, 'k')};
  for (const std::string& key : unknown) {
    ws_client stranger;
    ASSERT_EQ(stranger.open(server.port, reattach_target(server, key)), 101) << key;
    EXPECT_EQ(read_reattach(stranger).header.value("error", ""), "This run is no longer on the server.") << key;
  }
}

// Follows one run through its grace time. While detached it still counts against its address, so a
// new session is refused. After 1 second it is hung up, a late return is told the reason with
// status 129, and the place is free again.
TEST(ClassroomReattach, ADetachedRunWaitsItsGraceStillCountedThenEnds) {
  classroom_server server({"--grace", "1", "--per-address", "1"});
  ws_client first;
  ASSERT_EQ(first.open(server.port, ws_target(server, "pctlimit") + "&name=Ann"), 101);
  const run_record start = drive_steps(first, {}, {});
  first.drop();
  EXPECT_TRUE(listed_soon(server, "Ann", "state", "detached"));
  EXPECT_EQ(listed_as(server, "Ann")["words"], "waiting for its trainee");
  ws_client second;  // the detached run still holds its address's place
  ASSERT_EQ(second.open(server.port, ws_target(server, "pctlimit")), 101);
  EXPECT_NE(drive(second, {}, {}, 150ms, 3s).error.find("already has 1"), std::string::npos);

  ASSERT_TRUE(wait_for([&] { return processes_in(server.scratch).empty(); }, 4s));
  ws_client late;
  ASSERT_EQ(late.open(server.port, reattach_target(server, start.key)), 101);
  const run_record ended = drive(late, {}, {}, 150ms, 3s);
  EXPECT_EQ(ended.status, 128 + SIGHUP);
  EXPECT_EQ(ended.state, "ended_grace");
  EXPECT_EQ(ended.message, "The classroom ended this run: nobody came back to it for 1 second.");
  EXPECT_EQ(listed_as(server, "Ann")["words"], "ended by the classroom (trainee did not come back)");
  open_session third;
  EXPECT_TRUE(start_session(server, third, "pctlimit"));
}

// --- Trainees by name, the instructor's key ---

TEST(ClassroomNames, ANameIsTextOfAtMost40CharactersWithoutControls) {
  classroom_server server({"--per-address", "0"});
  std::string emoji_40, emoji_40_encoded;
  // Each emoji takes 4 bytes in UTF-8, so forty of them are 160 bytes and still one valid name.
  // The limit of 40 therefore counts characters and not bytes, and one plain letter more is
  // refused.
  for (int i = 0; i < 40; ++i) emoji_40 += "\xF0\x9F\x98\x80", emoji_40_encoded += "%F0%9F%98%80";
  const struct {
    std::string encoded;
    int status;
    std::string name;
  } cases[] = {
      {"Zo%C3%AB%20%E6%9D%8E", 101, "Zoë 李"},
      {"Ann+Lee", 101, "Ann Lee"},
      {emoji_40_encoded, 101, emoji_40},
      {std::string(40, 'a'), 101, std::string(40, 'a')},
      {std::string(41, 'a'), 400, ""},
      {emoji_40_encoded + "a", 400, ""},
      {"a%07b", 400, ""},
      {"a%0Ab", 400, ""},
      {"a%1Bb", 400, ""},
      {"a%7Fb", 400, ""},
      {"a%C2%85b", 400, ""},       // NEL, a C1 control
      {"a%FFb", 400, ""},          // not UTF-8
      {"a%C0%80b", 400, ""},       // an overlong NUL
      {"a%ED%A0%80b", 400, ""},    // a surrogate
      {"a%00b", 400, ""},
  };
  for (const auto& c : cases) {
    ws_client client;
    EXPECT_EQ(client.open(server.port, ws_target(server, "pctlimit") + "&name=" + c.encoded), c.status) << c.encoded;
    if (c.status == 101) {
      // The name must appear in the instructor's list exactly as the decoded text: percent codes
      // resolved and "+" turned into a blank.
      EXPECT_TRUE(listed_as(server, c.name).is_object()) << c.encoded << sessions_of(server).dump();
    }
  }
}

TEST(ClassroomInstructor, ItsPathsOpenWithItsKeyAloneAndTheKeyOpensNoTraineePath) {
  classroom_server server;
  ASSERT_EQ(server.second_line, "pcstats-classroom: instructor http://127.0.0.1:" + std::to_string(server.port) +
                                    "/instructor?key=" + server.key);
  ASSERT_EQ(server.key.size(), 32u);
  // The instructor's page is a file looked up beside the program's folder, and a build that has
  // not been installed may lack it. Its path then answers 404 to the right key but still 403 to
  // everyone else, so the refusal comes before the search for the file.
  const bool page_installed =
      std::filesystem::exists(std::filesystem::path(CLASSROOM_BIN).parent_path() / "../share/pcstats/classroom/instructor.html");
  const std::string paths[] = {"/instructor", "/instructor/sessions", "/instructor/qr.svg", "/instructor/class",
                               "/instructor/results.csv", "/instructor/results.zip"};
  // Each path is tried with the key in the address, the key in its cookie, and then five wrong
  // ways, among them the trainee token given as the key and the key without its last character.
  for (const std::string& path : paths) {
    const struct {
      std::string query;
      std::map<std::string, std::string> headers;
      int status;
    } askers[] = {
        {"?key=" + server.key, {}, path == "/instructor" && !page_installed ? 404 : 200},
        {"", {{"Cookie", "pcstats_key=" + server.key}}, path == "/instructor" && !page_installed ? 404 : 200},
        {"?token=" + server.token, {}, 403},
        {"?key=" + server.token, {}, 403},
        {"", {{"Cookie", "pcstats_token=" + server.token}}, 403},
        {"?key=" + server.key.substr(0, 31), {}, 403},
        {"", {}, 403},
    };
    for (const auto& a : askers)
      EXPECT_EQ(http_get(server.port, path + a.query, a.headers).status, a.status) << path << a.query;
  }
  // The secrets work in one direction each: the trainee's token does not open a watch, and the
  // instructor's key does not open a trainee's run. The session "x" does not exist, yet the right
  // key still gets 101, since an unknown run is reported after the handshake.
  const struct {
    std::string target;
    int status;
  } sockets[] = {
      {"/instructor/watch?session=x&key=" + server.key, 101},
      {"/instructor/watch?session=x&token=" + server.token, 403},
      {"/instructor/watch?session=x", 403},
      {"/ws?program=covercal&key=" + server.key, 403},
      {"/ws?session=x&key=" + server.key, 403},
  };
  for (const auto& s : sockets) {
    ws_client client;
    EXPECT_EQ(client.open(server.port, s.target), s.status) << s.target;
  }
  // What a trainee gets never holds the key.
  const http_answer page = http_get(server.port, "/?token=" + server.token);
  EXPECT_EQ(page.body.find(server.key), std::string::npos);
  // Searches the value of every header, so a cookie or a redirect that carried the key would be
  // found as well as the page's text searched above.
  for (const auto& [name, value] : page.headers) EXPECT_EQ(value.find(server.key), std::string::npos) << name;
  ws_client trainee;
  ASSERT_EQ(trainee.open(server.port, ws_target(server, "pctlimit")), 101);
  const run_record run = drive(trainee, {"\x03"}, {}, 200ms, 5s);
  EXPECT_EQ(run.output.find(server.key), std::string::npos);
  EXPECT_EQ(run.key.find(server.key), std::string::npos);
}

TEST(ClassroomInstructor, TheListShowsEveryRunAndTheInstructorEndsOne) {
  classroom_server server({"--per-address", "0"});
  ws_client ann, bob, cy;
  ASSERT_EQ(ann.open(server.port, ws_target(server, "covercal") + "&name=Ann"), 101);
  const run_record ann_run = drive(ann, covercal_59_steps(), sixel_terminal);
  ASSERT_EQ(bob.open(server.port, ws_target(server, "pctlimit") + "&name=Bob"), 101);
  // Typed without Enter, so the program goes on waiting at its prompt. Bob's run is therefore
  // still running when the list is read, and it has a last key to show.
  drive_steps(bob, {"9"}, {});
  ASSERT_EQ(cy.open(server.port, ws_target(server, "pctlimit") + "&name=Cy"), 101);
  drive(cy, {"\x03"}, {}, 200ms, 5s);

  const nlohmann::json a = listed_as(server, "Ann"), b = listed_as(server, "Bob"), c = listed_as(server, "Cy");
  ASSERT_TRUE(a.is_object() && b.is_object() && c.is_object()) << sessions_of(server).dump();
  EXPECT_EQ(a["id"].get<std::string>().size(), 32u);
  EXPECT_EQ(a["program"], "covercal");
  EXPECT_EQ(a["state"], "ended");
  EXPECT_EQ(a["words"], "ended normally");
  EXPECT_EQ(a["status"], 0);
  EXPECT_EQ(a["results"], ann_run.results);
  EXPECT_EQ(a["results"], "results/" + a["id"].get<std::string>() + "/covercal.sav");
  EXPECT_EQ(b["state"], "running");
  // Status and results are present but null while a run goes on, which sets "not ended yet" apart
  // from an ending with status 0.
  EXPECT_EQ(b["status"], nullptr);
  EXPECT_EQ(b["results"], nullptr);
  EXPECT_EQ(c["words"], "stopped with Ctrl-C");
  EXPECT_EQ(c["status"], 128 + SIGINT);
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  for (const auto* entry : {&a, &b, &c}) {
    EXPECT_TRUE(std::regex_match((*entry)["started"].get<std::string>(), iso)) << entry->dump();
    EXPECT_TRUE(std::regex_match((*entry)["last_key"].get<std::string>(), iso)) << entry->dump();
    // The whole entry is searched as text. The key would let its holder take the run over, so the
    // list gives each run an ID of its own for watching and ending.
    EXPECT_EQ(entry->dump().find(ann_run.key), std::string::npos);  // keys are never listed
  }
  EXPECT_EQ(a["chart"].is_null(), ann_run.chart.empty());

  const std::string end = "/instructor/end?session=" + b["id"].get<std::string>();
  // The refused requests come first and aim at a run that is still going, so a refusal that ended
  // it anyway would show when the last one is expected to give 204. The right key sent from a
  // foreign origin is refused too, which stops another site's page from ending runs through the
  // instructor's browser.
  const struct {
    std::string target;
    std::map<std::string, std::string> headers;
    int status;
  } ends[] = {
      {end + "&token=" + server.token, {}, 403},
      {end + "&key=" + server.key, {{"Origin", "http://evil.example"}}, 403},
      {"/instructor/end?session=" + std::string(32, '0') + "&key=" + server.key, {}, 404},
      {end + "&key=" + server.key, {{"Origin", origin_of(server)}}, 204},
  };
  for (const auto& e : ends) EXPECT_EQ(http_send(server.port, "POST", e.target, e.headers).status, e.status) << e.target;
  const run_record bob_end = drive(bob, {}, {}, 150ms, 5s);
  EXPECT_EQ(bob_end.message, "The instructor ended this run.");
  EXPECT_EQ(bob_end.state, "ended_by_instructor");
  EXPECT_TRUE(listed_soon(server, "Bob", "words", "ended by the instructor"));
}

TEST(ClassroomInstructor, AWatchShowsTheScreenThenTheOutputAndIgnoresWhatItIsSent) {
  classroom_server server;
  ws_client trainee;
  ASSERT_EQ(trainee.open(server.port, ws_target(server, "covercal") + "&name=Ann"), 101);
  run_record seen = drive_steps(trainee, {"59\r"}, sixel_terminal);
  const std::string id = listed_as(server, "Ann")["id"];
  ws_client watch;
  ASSERT_EQ(watch.open(server.port, "/instructor/watch?session=" + id + "&key=" + server.key), 101);
  // drive_steps() both sends these keys and collects the replayed screen. The resize and barrier()
  // come after it, so everything the watch sent has been dealt with before the two screens are
  // compared.
  const run_record watched = drive_steps(watch, {"0\r", "junk"}, {});  // typed at the watch: goes nowhere
  ASSERT_TRUE(watch.send(R"({"resize":{"cols":100,"rows":40}})", true));
  ASSERT_TRUE(watch.barrier());
  EXPECT_EQ(screen_of(watched.output), screen_of(seen.output)) << dump_of(watched.output);
  // Silence on the trainee's side is the proof. A key or a resize that got through would make the
  // program write, and that output would reach the trainee within the wait.
  EXPECT_FALSE(trainee.read(300ms)) << "the program saw what the watch sent";

  const run_record rest = drive(trainee, slice(covercal_59_steps(), 1, 11), sixel_terminal);
  ASSERT_EQ(rest.status, 0);
  const run_record watched_rest = drive(watch, {}, {}, 150ms, 5s);
  // The replayed screen and the later output, joined, must give the trainee's own final screen.
  // That fails if output was lost or sent twice between the replay and the live part.
  EXPECT_EQ(screen_of(watched.output + watched_rest.output), screen_of(seen.output + rest.output));
  EXPECT_EQ(watched_rest.message, "covercal ended.");
  EXPECT_TRUE(watch.closed());

  ws_client late;  // an ended run's watch gets its end, and nothing more
  ASSERT_EQ(late.open(server.port, "/instructor/watch?session=" + id + "&key=" + server.key), 101);
  const run_record after = drive(late, {}, {}, 150ms, 3s);
  EXPECT_EQ(after.message, "covercal ended.");
  EXPECT_TRUE(after.output.empty());
  ws_client nowhere;
  ASSERT_EQ(nowhere.open(server.port, "/instructor/watch?session=" + std::string(32, '0') + "&key=" + server.key), 101);
  EXPECT_FALSE(drive(nowhere, {}, {}, 150ms, 3s).error.empty());
}

// Four watches with receive buffers of 4096 bytes stop reading before the run does its work. The
// trainee's run must still end normally with its results, so output for a stuck watch can't be
// allowed to hold the pty back the way a stuck trainee's does.
TEST(ClassroomAttacks, AWatchThatNeverReadsHoldsUpNeitherTheRunNorTheServer) {
  classroom_server server;
  ws_client trainee;
  ASSERT_EQ(trainee.open(server.port, ws_target(server, "covercal") + "&name=Ann"), 101);
  drive_steps(trainee, {}, sixel_terminal);
  const std::string id = listed_as(server, "Ann")["id"];
  std::vector<std::unique_ptr<ws_client>> watches;
  for (int i = 0; i < 4; ++i) {
    watches.push_back(std::make_unique<ws_client>(4096));
    ASSERT_EQ(watches.back()->open(server.port, "/instructor/watch?session=" + id + "&key=" + server.key), 101);
    watches.back()->stop_reading();
  }
  ws_client fifth;  // over --watchers
  ASSERT_EQ(fifth.open(server.port, "/instructor/watch?session=" + id + "&key=" + server.key), 101);
  EXPECT_NE(drive(fifth, {}, {}, 150ms, 3s).error.find("watched"), std::string::npos);
  const run_record run = drive(trainee, covercal_59_steps(), sixel_terminal);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(run.results.empty());
}

TEST(ClassroomAttacks, AReattachStormLosesNoKeyAndDoublesNone) {
  classroom_server server;
  ws_client first;
  ASSERT_EQ(first.open(server.port, ws_target(server, "pctlimit")), 101);
  const run_record start = drive_steps(first, {}, {});
  // 50 tabs in a row, each typing one digit of 95 then taking over, the last one ending the line.
  std::string typed;
  size_t sent = start.sent;
  for (int i = 0; i < 50; ++i) {
    ws_client tab;
    ASSERT_EQ(tab.open(server.port, reattach_target(server, start.key)), 101) << i;
    const reattach_record back = read_reattach(tab);
    ASSERT_TRUE(back.ended) << i;
    // Checked on every return, so a lost or repeated byte is caught at the turn where it happened
    // and not just at the end.
    EXPECT_EQ(back.header["received"], sent) << i;
    const std::string key = i == 0 ? "9" : i == 1 ? "5" : i % 2 ? "\x7f" : "5";  // 9, 5, then erase and retype
    ASSERT_TRUE(tab.send(key));
    ASSERT_TRUE(tab.barrier());
    // Counts the bytes of each key that barrier() has confirmed. Adding them before the barrier
    // would not be wrong in number, but the server could still be behind when the next tab
    // compares.
    sent += key.size();
    if (i % 3 == 0) tab.drop();  // some drop, the rest are taken over
  }
  ws_client last;
  ASSERT_EQ(last.open(server.port, reattach_target(server, start.key)), 101);
  const reattach_record back = read_reattach(last);
  EXPECT_EQ(back.header["received"], sent);
  vterm_screen vt;
  vts_open(vt, 25, 80);
  vts_feed(vt, back.replay);
  bool shows_95 = false;
  // Looks for the digits on any of the 25 rows, so the test does not depend on where the program
  // puts its prompt. The input ends on "95" because the last turns come in pairs that add a digit
  // and erase it.
  for (int row = 0; row < 25; ++row) shows_95 |= vts_text(vt, row).find("95") != std::string::npos;
  EXPECT_TRUE(shows_95) << vts_dump(vt);
}

// --- --state DIR ---

namespace {
mode_t mode_of(const std::string& path) {
  struct stat st;
  // A path that can't be examined gives 0, which matches none of the expected modes and so fails
  // the comparison.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::string without_port(std::string line) {
  const size_t colon = line.find(':', line.find("//"));
  const size_t slash = line.find('/', colon);
  return colon == std::string::npos || slash == std::string::npos ? line : line.erase(colon, slash - colon);
}
}  // namespace

TEST(ClassroomState, ARestartKeepsTheSecretsTheClassListAndTheResults) {
  char pattern[] = "/tmp/classroom-state.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // The folder named here does not exist yet; just its parent was made. The server has to create
  // it, and the mode checked below is the one the server gave it.
  const std::string dir = std::string(pattern) + "/state";
  const std::string expected = covercal_59_piped_results(COVERCAL_BIN);
  std::string first_lines, bob_key, ann_results;
  {
    classroom_server server({"--state", dir});
    first_lines = without_port(server.first_line) + "\n" + without_port(server.second_line);
    ws_client ann, bob;
    ASSERT_EQ(ann.open(server.port, ws_target(server, "covercal") + "&name=Ann"), 101);
    const run_record ann_run = drive(ann, covercal_59_steps(), sixel_terminal);
    ASSERT_EQ(ann_run.status, 0);
    ann_results = ann_run.results;
    ASSERT_EQ(bob.open(server.port, ws_target(server, "pctlimit") + "&name=Bob"), 101);
    // Bob's run is deliberately left going, so that the restart finds one run that ended by itself
    // and one that was cut off. His key is saved for the return after the restart.
    bob_key = drive_steps(bob, {"9"}, {}).key;
    EXPECT_EQ(mode_of(dir), 0700u);
    for (const std::string& file : folder_entries(dir + "/runs"))
      if (file.size() == 37) {
        EXPECT_EQ(mode_of(dir + "/runs/" + file), 0600u) << file;
      }
    for (const char* secret : {"token", "key"}) EXPECT_EQ(mode_of(dir + "/" + secret), 0600u) << secret;
    ASSERT_TRUE(server.terminate(5s));
    // The tab open across the restart was closed as "going away": it reconnects by itself.
    drive(bob, {}, {}, 150ms, 3s);
    EXPECT_EQ(bob.close_reason().code, boost::beast::websocket::close_code::going_away);
  }
  classroom_server again({"--state", dir});
  // The printed addresses hold the token and the key, so equal lines mean that both secrets
  // survived and that links handed out earlier are still good apart from the port.
  EXPECT_EQ(without_port(again.first_line) + "\n" + without_port(again.second_line), first_lines);
  const nlohmann::json ann = listed_as(again, "Ann"), bob = listed_as(again, "Bob");
  ASSERT_TRUE(ann.is_object() && bob.is_object()) << sessions_of(again).dump();
  EXPECT_EQ(ann["words"], "ended normally");
  EXPECT_EQ(ann["results"], ann_results);
  EXPECT_EQ(bob["state"], "ended");
  EXPECT_EQ(bob["words"], "ended with the server");
  EXPECT_EQ(http_get(again.port, "/" + ann_results + "?token=" + again.token).body, expected);
  EXPECT_EQ(http_get(again.port, "/" + ann_results + "?key=" + again.key).body, expected);
  ws_client back;  // Bob's tab reconnects with its key
  ASSERT_EQ(back.open(again.port, reattach_target(again, bob_key)), 101);
  // The key is still known after the restart although the program is gone. Bob is told what
  // happened to his run, unlike a stranger's key, which gets the words for a run no longer on the
  // server.
  const run_record told = drive(back, {}, {}, 150ms, 3s);
  EXPECT_EQ(told.message, "The classroom server was restarted: this run ended with it.");
  EXPECT_EQ(told.state, "ended_server");
  std::filesystem::remove_all(pattern);
}

// Both the list entry and the files of the older run must go, so the cap covers the record and the
// download together. The names "first" and "second" give the order in which the runs ended.
TEST(ClassroomState, EndedRunsKeptAreCappedOldestFirst) {
  char pattern[] = "/tmp/classroom-state.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  classroom_server server({"--state", pattern, "--max-runs", "1"});
  std::vector<std::string> results;
  for (const char* name : {"first", "second"}) {
    ws_client client;
    ASSERT_EQ(client.open(server.port, ws_target(server, "covercal") + "&name=" + name), 101);
    results.push_back(drive(client, covercal_59_steps(), {}).results);
  }
  EXPECT_TRUE(listed_as(server, "first").is_null());
  EXPECT_TRUE(listed_as(server, "second").is_object());
  EXPECT_EQ(http_get(server.port, "/" + results[0] + "?token=" + server.token).status, 404);
  EXPECT_EQ(http_get(server.port, "/" + results[1] + "?token=" + server.token).status, 200);
  // One record and one folder of files in the state.
  EXPECT_EQ(folder_entries(std::string(pattern) + "/runs").size(), 2u);
  std::filesystem::remove_all(pattern);
}

// --- The class's results ---

namespace {
// RFC 4180 rows of a CSV text (quoted fields, doubled quotes, CRLF ends).
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  // Starts with one row of one empty field, so there is always a current field to add characters
  // to.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The doubled quote must be tested before the single one, or its first half would end the
    // field. For "Lee, ""Al""" the comma is kept because quoted is set, and each pair adds one
    // quote, which gives Lee, "Al" as one field.
    if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') rows.back().back() += c, ++i;
    else if (c == '"') quoted = !quoted;
    else if (!quoted && c == ',') rows.back().emplace_back();
    else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') rows.emplace_back(1), ++i;
    else rows.back().back() += c;
  }
  // A line end opens a new row, so text that ends with one leaves an empty row behind, which is
  // dropped here. Empty text gives no rows at all for the same reason.
  if (rows.back() == std::vector<std::string>(1)) rows.pop_back();
  return rows;
}

// Each member of a zip archive: its name and bytes.
std::map<std::string, std::string> zip_members(const std::string& archive) {
  std::map<std::string, std::string> members;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the memory with the caller: libzip reads straight from archive, which must stay
  // unchanged until zip_close().
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!za) {
    // libzip takes over the source only when the archive opens. After a failed open it still
    // belongs to this function and must be freed here, while on success zip_close() releases it.
    if (src) zip_source_free(src);
    return members;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, zip_uint64_t(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
    if (f) zip_fread(f, bytes.data(), st.size), zip_fclose(f);
    // A second member with the same name would replace the first, so a duplicate shows up as a
    // smaller count in the test. A member that can't be opened keeps its zero bytes and fails the
    // comparison of contents.
    members[st.name] = bytes;
  }
  zip_close(za);
  return members;
}
}  // namespace

// The expected values are not written down here. Each run's file is downloaded on its own, and the
// CSV and the archive must agree with those downloads. The second name contains a comma, quotes
// and a blank to try the quoting in the CSV and the file names in the archive.
TEST(ClassroomResults, TheCsvAndTheZipHoldTheRunsOwnFiles) {
  classroom_server server({"--per-address", "0"});
  const struct {
    std::string name, program;
    std::vector<std::string> steps;
    bool results;
  } runs[] = {
      {"Ann", "covercal", covercal_59_steps(), true},
      {"Lee, \"Al\"", "pctlimit", {"95\r", "59\r", "90\r"}, true},
      {"Cy", "pctlimit", {"\x03"}, false},
  };
  std::map<std::string, std::string> files;  // by trainee: the results file the program wrote, downloaded
  std::map<std::string, std::string> charts;
  for (const auto& r : runs) {
    ws_client client;
    std::string encoded;
    // Encodes just the characters these three names need: Lee, "Al" becomes Lee%2C+%22Al%22. A
    // name with other special characters, such as "&" or "%", would need more cases.
    for (char c : r.name) encoded += c == ' ' ? "+" : c == '"' ? "%22" : c == ',' ? "%2C" : std::string(1, c);
    ASSERT_EQ(client.open(server.port, ws_target(server, r.program) + "&name=" + encoded), 101);
    const run_record run = drive(client, r.steps, sixel_terminal, 200ms);
    ASSERT_EQ(run.results.empty(), !r.results) << r.name << run.output;
    if (r.results) files[r.name] = http_get(server.port, "/" + run.results + "?key=" + server.key).body;
    if (!run.chart.empty()) charts[r.name] = http_get(server.port, "/" + run.chart + "?key=" + server.key).body;
  }
  ASSERT_EQ(charts.count("Ann"), 1u);
  // The eight bytes that begin every PNG file, which shows that the chart arrived as binary data
  // and was not changed on the way.
  EXPECT_EQ(charts["Ann"].substr(0, 8), "\x89PNG\r\n\x1a\n");

  const http_answer csv = http_get(server.port, "/instructor/results.csv?key=" + server.key);
  ASSERT_EQ(csv.status, 200);
  EXPECT_EQ(csv.headers.at("content-type"), "text/csv; charset=utf-8");
  // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding. It is cut off
  // before parsing, or it would become part of the first column's name.
  ASSERT_EQ(csv.body.substr(0, 3), "\xEF\xBB\xBF");
  const auto rows = csv_rows(csv.body.substr(3));
  ASSERT_EQ(rows.size(), 3u) << csv.body;  // the header and the two runs with results
  const std::vector<std::string>& header = rows[0];
  const auto column = [&header](const std::string& name) {
    // A name that is not in the header gives header.size(), an index past the end. The loop below
    // therefore checks each column before any row is read through it.
    return size_t(std::find(header.begin(), header.end(), name) - header.begin());
  };
  for (const char* name : {"name", "program", "started", "ended", "n", "r", "s", "conf_20", "conf_99", "level",
                           "threshold", "sweep"})
    ASSERT_LT(column(name), header.size()) << name;
  EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 4),
            (std::vector<std::string>{"name", "program", "started", "ended"}));
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    ASSERT_EQ(row.size(), header.size());
    // The trainee's name in the row leads to the file that was downloaded for that run, so the
    // test does not rely on the order of the rows. An unknown name makes at() throw and fails the
    // test.
    const results_record own = results_parse(files.at(row[column("name")]));
    EXPECT_EQ(row[column("program")], results_program_name(own.program));
    EXPECT_EQ(row[column("n")], own.n);
    if (own.program == results_program::covercal) {
      // Asserted before the first and last are read: indexes 0 and 6 exist only when there are
      // exactly seven confidences.
      ASSERT_EQ(own.confidences.size(), 7u);
      EXPECT_EQ(row[column("conf_20")], own.confidences[0]);
      EXPECT_EQ(row[column("conf_99")], own.confidences[6]);
      EXPECT_EQ(row[column("s")], own.s);
    } else {
      EXPECT_EQ(row[column("level")], own.level);
      EXPECT_EQ(row[column("threshold")], own.threshold);
      ASSERT_FALSE(own.sweep.empty());
      EXPECT_EQ(row[column("sweep")].substr(0, own.sweep[0].first.size() + 1), own.sweep[0].first + ":");
    }
  }

  const http_answer zip = http_get(server.port, "/instructor/results.zip?key=" + server.key);
  ASSERT_EQ(zip.status, 200);
  const auto members = zip_members(zip.body);
  ASSERT_EQ(members.size(), 3u);  // two results files and Ann's chart
  // NAME_PROGRAM_YYYYMMDD-HHMMSS, the name made safe for every file system.
  const std::regex named(R"((Ann_covercal|Lee, .Al._pctlimit)_\d{8}-\d{6}(\.sav|_chart\.png))");
  // The members come sorted by name and their time stamps can't be known in advance, so each is
  // recognised by its beginning or ending and then compared with the matching download.
  for (const auto& [name, bytes] : members) {
    EXPECT_TRUE(std::regex_match(name, named)) << name;
    if (name.rfind("Ann_covercal_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".sav")
      EXPECT_EQ(bytes, files["Ann"]);
    else if (name.find("_chart.png") != std::string::npos) EXPECT_EQ(bytes, charts["Ann"]);
    else EXPECT_EQ(bytes, files["Lee, \"Al\""]) << name;
  }
}
