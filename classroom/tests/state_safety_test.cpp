// What the server trusts: a --state folder and the files read from it or from
// a session's folder must be its own (or the programs'), with one link each;
// names that hide or reorder text are refused.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "classroom_client.h"

namespace {
const char planted_key[] = "studentchosenkey0000000000000000";

// A fresh folder under /tmp that others may pass through, removed at the end.
struct scratch_folder {
  scratch_folder() {
    char pattern[] = "/tmp/classroom-safety.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    path = pattern;
    chmod(pattern, 0755);
  }
  ~scratch_folder() { std::filesystem::remove_all(path); }
  std::string path;
};

void write_text(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t nobody_uid() {
  const passwd* nobody = getpwnam("nobody");
  return nobody ? nobody->pw_uid : uid_t(-1);
}

// Runs the server on dir as --state, bounded in time; its exit status and everything it printed.
std::pair<int, std::string> start_on(const std::string& dir, const std::string& work) {
  const std::string command = "timeout 10 " CLASSROOM_BIN " --listen 127.0.0.1:0 --work " + work + " --state " + dir + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return {-1, ""};
  std::string text;
  for (char chunk[512]; fgets(chunk, sizeof chunk, out);) text += chunk;
  const int status = pclose(out);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string ws_target(const classroom_server& server, const std::string& program) {
  return "/ws?program=" + program + "&token=" + server.token;
}
}  // namespace

TEST(ClassroomStateSafety, AStateFolderOfAnotherUserOrOpenToOthersIsRefused) {
  const struct {
    bool nobodys;  // made and filled by nobody, as a trainee on the machine would
    mode_t mode;
  } cases[] = {{true, 0777}, {true, 0700}, {false, 0777}, {false, 0770}, {false, 0702}};
  for (const auto& c : cases) {
    if (c.nobodys && (geteuid() != 0 || nobody_uid() == uid_t(-1))) {
      continue;  // chown needs root
    }
    scratch_folder base;
    const std::string dir = base.path + "/s";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    write_text(dir + "/key", std::string(planted_key) + "\n", 0644);
    write_text(dir + "/token", "studenttoken\n", 0644);
    for (const char* path : {"/s/key", "/s/token", "/s"}) {
      if (c.nobodys) {
        ASSERT_EQ(chown((base.path + path).c_str(), nobody_uid(), -1), 0);
      }
    }
    chmod(dir.c_str(), c.mode);
    const auto [status, printed] = start_on(dir, base.path);
    EXPECT_EQ(status, 1) << std::oct << c.mode;
    EXPECT_EQ(printed, "pcstats-classroom: --state " + dir +
                           ": owned by another user (or open to others); use a folder of your own (mode 0700)\n");
    EXPECT_EQ(mode_of(dir), c.mode) << "left as it was";
  }
}

TEST(ClassroomStateSafety, AStateFolderOfOurOwnThatOthersMayOnlyReadIsMade0700) {
  scratch_folder base;
  const std::string dir = base.path + "/s";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  chmod(dir.c_str(), 0755);
  classroom_server server({"--state", dir});
  EXPECT_NE(server.key, "");
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(ClassroomStateSafety, OnlyAKeyFileOfTheServersOwnWithOneLinkIsTrusted) {
  const struct {
    const char* what;
    bool nobodys;
    mode_t mode;
    bool linked;  // a second hard link to it outside the folder
    bool trusted;
  } cases[] = {
      {"ours", false, 0600, false, true},         {"nobody's", true, 0600, false, false},
      {"group-writable", false, 0620, false, false}, {"writable by others", false, 0602, false, false},
      {"hard-linked", false, 0600, true, false},
  };
  for (const auto& c : cases) {
    if (c.nobodys && (geteuid() != 0 || nobody_uid() == uid_t(-1))) {
      continue;
    }
    scratch_folder base;
    const std::string dir = base.path + "/s";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    write_text(dir + "/key", std::string(planted_key) + "\n", c.mode);
    if (c.nobodys) {
      ASSERT_EQ(chown((dir + "/key").c_str(), nobody_uid(), -1), 0);
    }
    if (c.linked) {
      ASSERT_EQ(link((dir + "/key").c_str(), (base.path + "/elsewhere").c_str()), 0);
    }
    classroom_server server({"--state", dir});
    ASSERT_EQ(server.key.size(), 32u) << c.what << ": " << server.second_line;
    EXPECT_EQ(server.key == planted_key, c.trusted) << c.what;
  }
}

TEST(ClassroomStateSafety, AKeptRunsFileHardLinkedToAFileOutsideIsNotServed) {
  const struct {
    const char* file;
    bool linked;
    int status;
  } cases[] = {{"chart.png", false, 200}, {"chart.png", true, 404}, {"covercal.sav", false, 200}, {"covercal.sav", true, 404}};
  for (const auto& c : cases) {
    scratch_folder base;
    const std::string dir = base.path + "/s", id = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/runs").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/runs/" + id).c_str(), 0700), 0);
    const nlohmann::json record = {{"id", id},       {"key", "k"},        {"name", "Ann"}, {"program", "covercal"},
                                   {"address", "x"}, {"started", 1},      {"ended", 2},    {"last_key", 0},
                                   {"ended_run", true}, {"end", "normal"}, {"status", 0},   {"results", true},
                                   {"chart", true}};
    write_text(dir + "/runs/" + id + ".json", record.dump(), 0600);
    const std::string outside = base.path + "/outside", inside = dir + "/runs/" + id + "/" + c.file;
    write_text(outside, "not for the class\n", 0600);
    if (c.linked) {
      ASSERT_EQ(link(outside.c_str(), inside.c_str()), 0);
    } else {
      write_text(inside, "not for the class\n", 0600);
    }
    classroom_server server({"--state", dir});
    const http_answer answer = http_get(server.port, "/results/" + id + "/" + c.file + "?key=" + server.key);
    EXPECT_EQ(answer.status, c.status) << c.file << (c.linked ? " linked" : "");
    EXPECT_EQ(answer.body == "not for the class\n", c.status == 200) << c.file;
  }
}

TEST(ClassroomStateSafety, ASessionsResultsFileReplacedByAHardLinkIsNotServed) {
  classroom_server server;
  ws_client client;
  ASSERT_EQ(client.open(server.port, ws_target(server, "covercal")), 101);
  const run_record run = drive(client, covercal_59_steps(), {});
  ASSERT_FALSE(run.results.empty());
  const std::string target = "/" + run.results + "?token=" + server.token;
  EXPECT_EQ(http_get(server.port, target).status, 200) << "the program's own file";
  std::string work;
  for (const std::string& entry : folder_entries(server.scratch))
    if (entry.rfind("pcstats-classroom.", 0) == 0) work = server.scratch + "/" + entry;
  ASSERT_FALSE(work.empty());
  const std::string id = run.results.substr(8, 32), file = work + "/" + id + "/covercal.sav";
  const std::string outside = server.scratch + "/outside";
  write_text(outside, "not for the class\n", 0644);
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(link(outside.c_str(), file.c_str()), 0);
  EXPECT_EQ(http_get(server.port, target).status, 404);
}

TEST(ClassroomStateSafety, NamesWithCharactersThatHideOrReorderTextAreRefused) {
  classroom_server server({"--per-address", "0"});
  const struct {
    const char* encoded;
    int status;
  } cases[] = {
      {"gnp%E2%80%AE.exe", 400},  // U+202E right-to-left override
      {"Ann%E2%80%8BLee", 400},   // U+200B zero-width space
      {"Ann%E2%80%8FLee", 400},   // U+200F right-to-left mark
      {"Ann%E2%80%A8Lee", 400},   // U+2028 line separator
      {"Ann%E2%81%A6Lee", 400},   // U+2066 left-to-right isolate
      {"%EF%BB%BFAnn", 400},      // U+FEFF byte order mark
      {"Ann%E2%80%AFLee", 101},   // U+202F narrow no-break space: a name may hold it
  };
  for (const auto& c : cases) {
    ws_client client;
    EXPECT_EQ(client.open(server.port, ws_target(server, "pctlimit") + "&name=" + c.encoded), c.status) << c.encoded;
  }
}
