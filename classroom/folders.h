#pragma once
// The server's private work folder and the session folders inside it. Every
// call works relative to an open folder and never follows a symbolic link.
#include <string>
#include <vector>

// Makes a fresh 0700 folder "pcstats-classroom.XXXXXX" in parent with the
// file "lock" in it, on which *lock_fd holds an flock for as long as it stays
// open (the server's life); its path in *path and an open descriptor as
// result, -1 with errno on failure.
int folder_make_work(const std::string& parent, std::string* path, int* lock_fd);

// Removes from parent every "pcstats-classroom.XXXXXX" folder of ours (our
// owner, our "lock" file in it) whose lock nobody holds: the work folder of
// a server that no longer runs. Anything else is left. How many went.
int folder_remove_stale(const std::string& parent);

// Makes the 0700 folder name in work_fd and opens it; -1 with errno on failure.
int folder_make_session(int work_fd, const std::string& name);

// Removes name (a file, or a folder with everything in it) from dir_fd;
// links are removed, never followed. True when nothing is left.
bool folder_remove(int dir_fd, const std::string& name);

// Opens the regular file name in dir_fd for reading when it is the server's
// own: its user's, one link, no write for group or others; -1 for anything
// else (a symbolic or hard link, a folder, a FIFO, someone else's, a missing file).
int folder_open_plain(int dir_fd, const std::string& name);

// The same for the file name in the session folder session of work_fd, which
// may also be the folder owner's (the programs' user, who writes it), whatever its mode.
int folder_open_result(int work_fd, const std::string& session, const std::string& name);

// True when folder_open_result would open session/name in work_fd; takes no descriptor.
bool folder_has_result(int work_fd, const std::string& session, const std::string& name);

// Names in the open folder fd (without . and ..), read through a duplicate so fd stays as it is.
std::vector<std::string> folder_list(int fd);
