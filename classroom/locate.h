#pragma once
// Where the server finds the two programs and the page's files.
#include <string>

// Folder of the running executable; the two programs are installed beside it.
std::string locate_self_dir();

// The page's folder: ../share/pcstats/classroom from the executable's folder
// (build tree and installed tree alike), else the configured data directory.
// Empty when neither has index.html.
std::string locate_page_dir(const std::string& self_dir);
