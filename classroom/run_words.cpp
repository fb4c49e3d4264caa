/*
 * Reduces the way a program ended to one run_end and puts that into words for the exit frame, the
 * trainee and the instructor. words_end_of makes the decision from the wait status; the wording
 * functions switch on its result and do not look at the wait status again. A new run_end value
 * needs a case in each of the three switches over it, or it falls through to their last return.
 */
#include "classroom/run_words.h"

#include <signal.h>
#include <sys/wait.h>

run_end words_end_of(int wait_status, bool ctrl_c_typed, run_end asked) {
  // What the server asked for goes first: a program it ended by a signal would otherwise be told
  // as ended with a status, or as stopped with Ctrl-C if the signal was SIGINT.
  if (asked != run_end::none) return asked;
  if (WIFSIGNALED(wait_status)) return WTERMSIG(wait_status) == SIGINT ? run_end::ctrl_c : run_end::status;
  // covercal's interrupt prompt quits with status 1 after a Ctrl-C.
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != 0 && ctrl_c_typed) return run_end::ctrl_c;
  // An exit with 0 is normal even after a Ctrl-C, and so is a nonzero exit when no Ctrl-C was
  // typed. run_end::status comes from a signal other than SIGINT.
  return run_end::normal;
}

const char* words_state(run_end end) {
  switch (end) {
    case run_end::normal: return "ended_normally";
    case run_end::ctrl_c: return "stopped_ctrl_c";
    case run_end::idle: return "ended_idle";
    case run_end::grace: return "ended_grace";
    case run_end::instructor: return "ended_by_instructor";
    case run_end::server_stopped:
    case run_end::server_restarted: return "ended_server";
    case run_end::status: return "ended_status";
    case run_end::none: break;
  }
  return "running";
}

std::string words_span(int seconds) {
  // Whole minutes are told in minutes, other spans in seconds: 60 gives "1 minute", 90 "90
  // seconds" and 3600 "60 minutes". The lower bound keeps 0 as "0 seconds".
  if (seconds % 60 == 0 && seconds >= 60) {
    const int minutes = seconds / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string words_message(const class_run& run, int idle_seconds, int grace_seconds) {
  switch (run.end) {
    case run_end::ctrl_c: return run.program + " was stopped with Ctrl-C.";
    case run_end::idle: return "The classroom ended this run: nobody typed for " + words_span(idle_seconds) + ".";
    case run_end::grace:
      return "The classroom ended this run: nobody came back to it for " + words_span(grace_seconds) + ".";
    case run_end::instructor: return "The instructor ended this run.";
    case run_end::server_stopped: return "The classroom server was stopped: this run ended with it.";
    case run_end::server_restarted: return "The classroom server was restarted: this run ended with it.";
    case run_end::status: return run.program + " ended with status " + std::to_string(run.status) + ".";
    case run_end::normal:
    case run_end::none: break;
  }
  return run.program + " ended.";
}

std::string words_list(const class_run& run) {
  // The phase decides first, and the end is read once the run has ended; run_end::none then reads
  // as "ended normally".
  switch (run.phase) {
    case run_phase::starting:
    case run_phase::attached: return "running";
    case run_phase::detached: return "waiting for its trainee";
    case run_phase::ended: break;
  }
  switch (run.end) {
    case run_end::ctrl_c: return "stopped with Ctrl-C";
    case run_end::idle: return "ended by the classroom (nobody typed)";
    case run_end::grace: return "ended by the classroom (trainee did not come back)";
    case run_end::instructor: return "ended by the instructor";
    case run_end::server_stopped:
    case run_end::server_restarted: return "ended with the server";
    case run_end::status: return "ended with status " + std::to_string(run.status);
    case run_end::normal:
    case run_end::none: break;
  }
  return "ended normally";
}

const char* words_phase(run_phase phase) {
  switch (phase) {
    case run_phase::detached: return "detached";
    case run_phase::ended: return "ended";
    // Starting and attached both count as running, as in words_list.
    default: return "running";
  }
}
