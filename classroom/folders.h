#pragma once
// The server's private work folder and the session folders inside it. Every
// call works relative to an open folder and never follows a symbolic link.
#include <string>

// Makes a fresh 0700 folder "pcstats-classroom.XXXXXX" in parent; its path in
// *path and an open descriptor as result, -1 with errno on failure.
int folder_make_work(const std::string& parent, std::string* path);

// Makes the 0700 folder name in work_fd and opens it; -1 with errno on failure.
int folder_make_session(int work_fd, const std::string& name);

// Removes name (a file, or a folder with everything in it) from dir_fd;
// links are removed, never followed. True when nothing is left.
bool folder_remove(int dir_fd, const std::string& name);

// Opens the regular file name in dir_fd for reading; -1 for anything else
// (a link, a folder, a FIFO, a missing file).
int folder_open_plain(int dir_fd, const std::string& name);

// The same for the file name in the session folder session of work_fd.
int folder_open_result(int work_fd, const std::string& session, const std::string& name);
