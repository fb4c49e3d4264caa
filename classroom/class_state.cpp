/*
 * Keeps runs and secrets on disk below one state folder, reached through the descriptor that
 * state_open returns. The run functions open the runs folder below it for one call and close it
 * again. A run is a JSON record, turned to text by record_of and back by run_of, beside a folder
 * named by its ID that holds copied files. Loading also repairs: a record not marked ended is
 * taken as cut off, and is rewritten as ended. Saving, copying and removing report no failure to
 * the caller.
 */
#include "classroom/class_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "classroom/folders.h"
#include "classroom/options.h"
#include "classroom/run_files.h"
#include "classroom/token.h"

namespace {
// O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so a link
// cannot stand in for a folder.
constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr size_t max_record = 64 * 1024;   // a run's record is far smaller
constexpr size_t max_file = 1024 * 1024;   // a results file or chart, far above any
const char runs_dir[] = "runs";

// The ends as the records name them.
const std::pair<run_end, const char*> end_names[] = {
    {run_end::none, "none"},     {run_end::normal, "normal"},
    {run_end::ctrl_c, "ctrl_c"}, {run_end::idle, "idle"},
    {run_end::grace, "grace"},   {run_end::instructor, "instructor"},
    {run_end::server_stopped, "server_stopped"}, {run_end::server_restarted, "server_restarted"},
    {run_end::status, "status"},
};

const char* end_name(run_end end) {
  for (const auto& [e, name] : end_names)
    if (e == end) return name;
  // An end without a row in end_names is saved as "none", so a new run_end value needs its row
  // there to survive a restart.
  return "none";
}

run_end end_of(const std::string& name) {
  for (const auto& [e, n] : end_names)
    if (name == n) return e;
  // An unknown name does not reject the record; the run just loses its reason for ending.
  return run_end::none;
}

// Writes bytes to name in dir_fd through a temporary file and a rename, 0600.
bool write_atomic(int dir_fd, const std::string& name, const std::string& bytes) {
  // The temporary file sits in the same folder, so the rename replaces the old file in one step
  // and a reader sees either the old bytes or the new. One left by a crash is truncated and used
  // again.
  const std::string temporary = "." + name + ".new";
  const int fd = openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    // Interrupted before anything was written: the same bytes are tried again, as at has not
    // moved.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    at += ok ? size_t(n) : 0;
  }
  // The data is flushed before the rename, so a crash cannot leave the final name on a file whose
  // bytes never reached the disk.
  ok = fdatasync(fd) == 0 && ok;
  close(fd);
  if (ok && renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) == 0) return true;
  unlinkat(dir_fd, temporary.c_str(), 0);
  return false;
}

// A file that is missing or refused reads as empty text, the same as an empty one.
std::string read_file(int dir_fd, const std::string& name, size_t limit) {
  const int fd = folder_open_plain(dir_fd, name);
  return fd < 0 ? std::string() : run_files_read(fd, limit);
}

// True for a folder of the server's user that nobody else may write in: what
// it holds can then only be the server's. One others may only read is tightened after.
bool private_folder(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int runs_fd(int state_fd) {
  // The result is not needed: an existing folder is fine, and a real failure shows in the openat
  // below.
  mkdirat(state_fd, runs_dir, 0700);
  return openat(state_fd, runs_dir, dir_flags);
}

// A run's ID as the server makes them: 32 lower-case hex digits, so always a plain name.
bool id_ok(const std::string& id) {
  // With no slash or dot possible, an ID joined into a path cannot lead out of the runs folder.
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

nlohmann::json record_of(const class_run& run) {
  return {{"id", run.id},           {"key", run.key},         {"name", run.name},
          {"program", run.program}, {"address", run.address}, {"started", run.started},
          {"ended", run.ended},     {"last_key", run.last_key}, {"ended_run", run.phase == run_phase::ended},
          {"end", end_name(run.end)}, {"status", run.status}, {"results", run.results},
          {"chart", run.chart}};
}

// A record read back; nothing when it is not one of ours.
std::optional<class_run> run_of(const std::string& text) {
  // Parsing without exceptions gives a discarded value on bad text, which is not an object; the
  // empty text of an unreadable file ends here too.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  class_run run;
  try {
    // A missing key or a value of the wrong type throws, so a partly filled record is never
    // returned.
    run.id = j.at("id"), run.key = j.at("key"), run.name = j.at("name"), run.program = j.at("program");
    run.address = j.at("address"), run.started = j.at("started"), run.ended = j.at("ended");
    run.last_key = j.at("last_key"), run.end = end_of(j.at("end")), run.status = j.at("status");
    run.results = j.at("results"), run.chart = j.at("chart");
    // Only ended or not is stored; a run that was not ended comes back as attached, which
    // state_load_runs then settles.
    run.phase = j.at("ended_run").get<bool>() ? run_phase::ended : run_phase::attached;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!id_ok(run.id) || run.key.empty() || (run.program != "covercal" && run.program != "pctlimit"))
    return std::nullopt;
  return run;
}
}  // namespace

int state_open(const std::string& dir, std::string* error) {
  // Only the last folder of the path is made; its parent must exist.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = std::strerror(errno);
    return -1;
  }
  const int fd = open(dir.c_str(), dir_flags);
  if (fd < 0) {
    *error = errno == ENOTDIR || errno == ELOOP ? "not a folder" : std::strerror(errno);
    return -1;
  }
  // The check is made on the open descriptor, so the folder examined is the very one used from
  // here on.
  if (!private_folder(fd)) {
    close(fd);
    *error = "owned by another user (or open to others); use a folder of your own (mode 0700)";
    return -1;
  }
  fchmod(fd, 0700);  // what it holds is for the instructor alone
  return fd;
}

std::string state_secret(int state_fd, const char* name, const std::string& given) {
  std::string secret = given;
  if (secret.empty()) {
    secret = read_file(state_fd, name, 256);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    // A kept secret that fails the check is replaced by a new one, which the write below then
    // stores.
    if (!options_token_ok(secret)) secret = token_random();
  }
  // Written only when the file differs from the secret and one newline: "abc" followed by "\r\n"
  // is read as "abc" and rewritten with "\n" alone.
  if (read_file(state_fd, name, 256) != secret + "\n" && !write_atomic(state_fd, name, secret + "\n")) return {};
  // A secret kept from before may have been readable by others: it is the instructor's alone.
  if (fchmodat(state_fd, name, 0600, 0) != 0) return {};
  return secret;
}

void state_save_run(int state_fd, const class_run& run) {
  const int fd = runs_fd(state_fd);
  if (fd < 0) return;
  write_atomic(fd, run.id + ".json", record_of(run).dump());
  close(fd);
}

void state_copy_files(int state_fd, int work_fd, const class_run& run) {
  const std::vector<std::string> names = run_files_served(run);
  const int fd = names.empty() ? -1 : runs_fd(state_fd);
  if (fd < 0) return;
  // An existing folder is used again, so copying a run twice replaces its files.
  const int dir = mkdirat(fd, run.id.c_str(), 0700) == 0 || errno == EEXIST ? openat(fd, run.id.c_str(), dir_flags) : -1;
  for (const std::string& name : names) {
    // A file that cannot be opened is skipped and the others are still copied.
    const int from = dir < 0 ? -1 : folder_open_result(work_fd, run.id, name);
    if (from >= 0) write_atomic(dir, name, run_files_read(from, max_file));
  }
  if (dir >= 0) close(dir);
  close(fd);
}

std::vector<class_run> state_load_runs(int state_fd) {
  std::vector<class_run> runs;
  const int fd = runs_fd(state_fd);
  if (fd < 0) return runs;
  for (const std::string& entry : folder_list(fd)) {
    // 32 digits and ".json" make 37 characters. This passes over the run folders (32) and leftover
    // temporary files (42, with the leading dot and ".new").
    if (entry.size() != 37 || entry.substr(32) != ".json") continue;
    auto run = run_of(read_file(fd, entry, max_record));
    // The ID inside must match the file name, so a record copied under another name is not loaded
    // as a second run.
    if (!run || run->id != entry.substr(0, 32)) continue;
    if (run->phase != run_phase::ended || run->end == run_end::server_stopped) {
      // No end time was recorded for a run cut off, so its start stands in; one ended by
      // server_stopped keeps its own.
      if (run->phase != run_phase::ended) run->ended = run->started;
      run->phase = run_phase::ended;
      run->end = run_end::server_restarted;
      // Once this is written, the next load finds server_restarted and leaves the record alone.
      write_atomic(fd, entry, record_of(*run).dump());
    }
    runs.push_back(*run);
  }
  close(fd);
  // The folder lists its entries in no set order; the ID breaks ties so that the result is the
  // same each time.
  std::sort(runs.begin(), runs.end(), [](const class_run& a, const class_run& b) {
    return a.ended != b.ended ? a.ended < b.ended : a.id < b.id;
  });
  return runs;
}

void state_remove_run(int state_fd, const std::string& id) {
  const int fd = id_ok(id) ? runs_fd(state_fd) : -1;
  if (fd < 0) return;
  // The record goes first: if the removal stops halfway, the folder left over is not loaded as a
  // run.
  unlinkat(fd, (id + ".json").c_str(), 0);
  folder_remove(fd, id);
  close(fd);
}

int state_open_file(int state_fd, const std::string& id, const std::string& name) {
  const int fd = id_ok(id) ? runs_fd(state_fd) : -1;
  if (fd < 0) return -1;
  const int dir = openat(fd, id.c_str(), dir_flags);
  // The run's folder has its own descriptor, so the parent can be closed before the result is
  // checked.
  close(fd);
  if (dir < 0) return -1;
  const int file = folder_open_plain(dir, name);
  close(dir);
  return file;
}
