// pcstats-classroom: covercal and pctlimit in web browsers, one pty per trainee.
#include "classroom/options.h"
#include "classroom/server.h"

int main(int argc, char** argv) {
  classroom_options options;
  switch (options_parse(argc, argv, &options)) {
    case options_outcome::done: return 0;
    case options_outcome::usage_error: return 2;
    case options_outcome::run: break;
  }
  return server_run(options);
}
