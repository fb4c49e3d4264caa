// Finding the programs' data files (help index and text) wherever they are started.
#pragma once
#include <cstdio>
#include <string>

// Folders searched in order: the current directory, the executable's folder
// (the build tree), and share/pcstats beside the executable's folder (an
// install under any prefix, moved or not). Empty when unknown.
std::string datafile_exe_dir();
std::string datafile_share_dir();

// Opens for reading the first regular file of that name in the folders above
// (a folder, FIFO or device of that name is passed over); a name with a "/"
// is opened as given. nullptr when none opens.
FILE* datafile_open(const char* name, const char* mode);
