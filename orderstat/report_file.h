// The report page's file: refused when it is a file the run reads or answers into, and
// written so that an existing page is not cut short before the new one is ready.
#pragma once
#include <string>

// Why the page may not go to `report` in a run that reads `data_file` (empty or "-": no
// file of its own): it is the data file, standard input or standard output; empty when it
// may. A device that is no terminal (/dev/null) loses and mixes nothing, so it may.
std::string report_clash(const std::string& report, const std::string& data_file);
// Writes `page` to `report`; false with the reason (errno's words) in `error`.
bool report_write(const std::string& report, const std::string& page, std::string& error);
