#pragma once
// One run of the class as the server keeps it, live or ended: what the
// instructor's list shows, what --state writes, what a reattach looks up.
#include <ctime>
#include <string>

// Where a run is: its one state, changed only by the session's transitions.
enum class run_phase { starting, attached, detached, ended };

// Why an ended run ended.
enum class run_end {
  none,            // still running
  normal,          // the program exited by itself
  ctrl_c,          // the trainee's Ctrl-C ended it
  idle,            // nobody typed for --idle
  grace,           // nobody came back for --grace
  instructor,      // the instructor ended it
  server_stopped,  // the server stopped while it ran
  server_restarted,  // the same, as a restarted server tells it
  status,          // it died of a signal nobody sent it
};

struct class_run {
  std::string id;       // public: the results folder and the instructor's handle
  std::string key;      // secret: only its own trainee's tab has it
  std::string name;     // the trainee's name, UTF-8, may be empty
  std::string program;  // "covercal" or "pctlimit"
  std::string address;  // the client address it started from
  time_t started = 0, ended = 0, last_key = 0;  // 0: not yet
  run_phase phase = run_phase::starting;
  run_end end = run_end::none;
  int status = 0;        // as a shell shows it, once ended
  bool results = false;  // its results file holds results
  bool chart = false;    // covercal wrote its chart
};

// The file a program writes its results to: "covercal.sav" or "pctlimit.sav".
inline std::string run_results_name(const std::string& program) { return program + ".sav"; }

// The chart covercal writes when the classroom asks for it.
inline const char run_chart_name[] = "chart.png";
