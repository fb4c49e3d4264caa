#pragma once
// pcstats-classroom's server: listens, serves the page, starts sessions, and
// ends everything cleanly at SIGTERM, SIGINT or SIGHUP (with TLS, SIGHUP
// reloads the certificate).
#include "classroom/options.h"

// Runs the server until a signal ends it; the process's exit status.
int server_run(const classroom_options& options);
