// program_start against the real kernel: what the started program gets, and
// what a start that fails leaves behind.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "classroom/program.h"
#include "classroom_client.h"

namespace {
std::string proc_text(pid_t pid, const std::string& file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value after "Name:" in /proc/PID/status, tabs and all.
std::string status_field(pid_t pid, const std::string& name) {
  std::istringstream lines(proc_text(pid, "status"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 2);
  return "?";
}

// Fields 5 to 7 of /proc/PID/stat: process group, session, controlling tty.
std::vector<long> group_session_tty(pid_t pid) {
  const std::string stat = proc_text(pid, "stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state;
  long parent, group, session, tty;
  fields >> state >> parent >> group >> session >> tty;
  return {group, session, tty};
}

// A scratch folder, open, removed at the end.
struct scratch_folder {
  scratch_folder() {
    char pattern[] = "/tmp/program-test.XXXXXX";
    path = mkdtemp(pattern);
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~scratch_folder() {
    close(fd);
    std::filesystem::remove_all(path);
  }
  std::string path;
  int fd = -1;
};

void end_program(const program_run& run) {
  kill(run.pid, SIGKILL);
  waitpid(run.pid, nullptr, 0);
  close(run.master_fd);
}

// Signal 33 ignored, as a parent may leave it: glibc's own calls do not touch it.
void ignore_33(bool ignored) {
  const struct {
    void* handler;
    unsigned long rest[7];
  } action = {ignored ? reinterpret_cast<void*>(SIG_IGN) : nullptr, {}};
  syscall(SYS_rt_sigaction, 33, &action, nullptr, _NSIG / 8);
}

// The server's own state the child must not inherit: ignored and blocked
// signals, and a descriptor without close-on-exec.
struct server_like_state {
  server_like_state() {
    signal(SIGPIPE, SIG_IGN);
    ignore_33(true);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &before);
    leaked = open("/dev/null", O_RDONLY);
  }
  ~server_like_state() {
    close(leaked);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    signal(SIGPIPE, SIG_DFL);
    ignore_33(false);
  }
  sigset_t before;
  int leaked;
};
}  // namespace

TEST(ClassroomProgram, StartsInItsOwnSessionOnThePtyWithNothingOfTheServer) {
  scratch_folder folder;
  server_like_state state;
  const program_run run = program_start("/bin/sleep", folder.fd, folder.path, 0, nullptr, {"30"});
  ASSERT_GT(run.pid, 0) << std::strerror(errno);
  // Looked at once sleep sleeps: its exec and start are over.
  wait_for([&] { return proc_text(run.pid, "wchan").find("nanosleep") != std::string::npos; }, 2s);
  EXPECT_EQ(fcntl(run.master_fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  using namespace std::string_literals;
  EXPECT_EQ(proc_text(run.pid, "cmdline"), "sleep\0" "30\0"s);
  EXPECT_EQ(proc_text(run.pid, "environ"),
            "TERM=xterm-256color\0LANG=C.UTF-8\0PATH=/usr/bin:/bin\0HOME="s + folder.path + '\0');
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(run.pid) + "/cwd"), folder.path);
  EXPECT_EQ(status_field(run.pid, "SigBlk"), "0000000000000000");
  EXPECT_EQ(status_field(run.pid, "SigIgn"), "0000000000000000");
  EXPECT_EQ(status_field(run.pid, "NoNewPrivs"), "1");
  EXPECT_NE(proc_text(run.pid, "limits").find("Max core file size        0                    0"), std::string::npos);

  // Leader of its own group and session, whose controlling terminal is the pty.
  const char* slave = ptsname(run.master_fd);
  ASSERT_NE(slave, nullptr);
  struct stat tty;
  ASSERT_EQ(stat(slave, &tty), 0);
  EXPECT_EQ(group_session_tty(run.pid), (std::vector<long>{run.pid, run.pid, long(tty.st_rdev)}));
  // Only the pty (sleep's start opens locale files for a moment).
  std::vector<std::string> fds = folder_entries("/proc/" + std::to_string(run.pid) + "/fd");
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  for (const char* fd : {"0", "1", "2"})
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(run.pid) + "/fd/" + fd), slave);
  end_program(run);
}

TEST(ClassroomProgram, AsRootItRunsAsTheUserAndTheServerStaysDumpable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  scratch_folder folder;
  const program_user user{nobody->pw_uid, nobody->pw_gid};
  const program_run run = program_start("/bin/sleep", folder.fd, folder.path, 0, &user, {"30"});
  ASSERT_GT(run.pid, 0) << std::strerror(errno);
  const std::string uid = std::to_string(user.uid), gid = std::to_string(user.gid);
  EXPECT_EQ(status_field(run.pid, "Uid"), uid + "\t" + uid + "\t" + uid + "\t" + uid);
  EXPECT_EQ(status_field(run.pid, "Gid"), gid + "\t" + gid + "\t" + gid + "\t" + gid);
  EXPECT_EQ(status_field(run.pid, "Groups").find_first_not_of(" \t"), std::string::npos);
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  EXPECT_EQ(getuid(), 0u);
  end_program(run);
}

TEST(ClassroomProgram, AStartThatFailsBeforeExecSaysWhyAndLeavesNoChild) {
  scratch_folder folder;
  const struct {
    std::string exe;
    bool good_folder;
    int error;
  } cases[] = {
      {"/no/such/program", true, ENOENT},
      {"/", true, EACCES},
      {"/bin/sleep", false, EBADF},
  };
  for (const auto& c : cases) {
    errno = 0;
    const program_run run = program_start(c.exe, c.good_folder ? folder.fd : -1, folder.path, 0, nullptr);
    EXPECT_EQ(run.pid, -1) << c.exe;
    EXPECT_EQ(errno, c.error) << c.exe;
    EXPECT_EQ(run.master_fd, -1) << c.exe;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << c.exe << ": a child is left";
  }
}
