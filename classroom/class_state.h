#pragma once
// --state DIR: the token, the instructor's key and every ended run with its
// files, kept across restarts. DIR is 0700, the secrets 0600; a run is one
// JSON file (written to a temporary name, then renamed) and a folder of its
// files under DIR/runs. Only the server's own files in it are read (see folder_open_plain).
#include <string>
#include <vector>

#include "classroom/class_run.h"

// Opens DIR, making it (0700) when it is missing; -1 with *error in words, also
// for a folder of another user or one others may write in. One others may only read is made 0700.
int state_open(const std::string& dir, std::string* error);

// The secret kept in the file name: given when not empty (and then kept),
// else the one kept, else a new one of 128 random bits; empty when it cannot be kept.
std::string state_secret(int state_fd, const char* name, const std::string& given);

// Writes the run's record.
void state_save_run(int state_fd, const class_run& run);

// Copies the run's files that are served (see run_files_served) from its work folder.
void state_copy_files(int state_fd, int work_fd, const class_run& run);

// Every run kept, oldest first; those that were live when their server
// stopped are ended with it (and written so).
std::vector<class_run> state_load_runs(int state_fd);

// Removes a run's record and files.
void state_remove_run(int state_fd, const std::string& id);

// Opens a kept file of a run for reading; -1 when it is not there.
int state_open_file(int state_fd, const std::string& id, const std::string& name);
