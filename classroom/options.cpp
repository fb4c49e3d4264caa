/*
 * Turns the command line into a classroom_options, or into one line on standard error.
 * options_parse splits each argument into a name and a value, and take_option passes the value to
 * the reader for that name, which checks it and stores it in the caller's options. Each check that
 * fails prints its message through bad and returns false, which stops the parsing at the first
 * error. Options not given keep the defaults of the struct, so a caller should use the result only
 * when the outcome is run.
 */
#include "classroom/options.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "classroom/forwarded.h"

namespace {
// The defaults and limits are written out here as text and not taken from classroom_options or the
// tables below. A changed default, such as 40 for --max-sessions, has to be changed in both
// places.
const char usage_text[] =
    "Usage: pcstats-classroom [--listen HOST:PORT] [--token TOKEN]\n"
    "                         [--max-sessions N] [--per-address N] [--idle SECONDS]\n"
    "                         [--connections N] [--per-address-connections N]\n"
    "                         [--request-time SECONDS] [--keepalive-time SECONDS]\n"
    "                         [--keep SECONDS] [--max-kept N] [--user NAME]\n"
    "                         [--work DIR] [--grace SECONDS] [--replay-kib N]\n"
    "                         [--watchers N] [--state DIR] [--max-runs N]\n"
    "                         [--tls-cert FILE --tls-key FILE]\n"
    "                         [--trusted-proxy ADDRESS]...\n"
    "       pcstats-classroom --help | -h | --version\n"
    "\n"
    "Serves covercal and pctlimit to web browsers: every trainee who opens the\n"
    "printed address gets a run of their own under a pseudo-terminal, with F1\n"
    "help, the chart as a picture, Ctrl-C and the results file to download. A\n"
    "run outlives its connection: a reload or a dropped network reattaches to it.\n"
    "The instructor's address shows the class live, and its results.\n"
    "\n"
    "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8080; port 0\n"
    "                      takes a free port; [::1]:8080 for IPv6)\n"
    "  --token TOKEN       the token in the address (default: 128 random bits);\n"
    "                      letters, digits, - . _ ~ only\n"
    "  --max-sessions N    programs running at once (default 40)\n"
    "  --per-address N     programs running at once for one client address\n"
    "                      (default 4; 0: no limit; a class behind one NAT\n"
    "                      address needs 0 or the class size)\n"
    "  --idle SECONDS      a session nobody types in ends after this (default 1800)\n"
    "  --connections N     connections at once, page and sessions (default: as many\n"
    "                      as the descriptor limit allows, after raising it)\n"
    "  --per-address-connections N\n"
    "                      connections at once from one client address (default\n"
    "                      128; 0: no limit)\n"
    "  --request-time SECONDS\n"
    "                      a new connection that has not sent a whole request in\n"
    "                      this time is closed (default 10)\n"
    "  --keepalive-time SECONDS\n"
    "                      the same for each later request on a kept-alive\n"
    "                      connection (default 5)\n"
    "  --keep SECONDS      an ended session's folder, with its results file, is\n"
    "                      kept this long for the download (default 600)\n"
    "  --max-kept N        ended sessions' folders kept at once; beyond it the\n"
    "                      oldest goes (default 500)\n"
    "  --user NAME         when started as root, the programs run as this user\n"
    "                      (default nobody); it must exist\n"
    "  --work DIR          folder in which the private work folder is made\n"
    "                      (default $TMPDIR, else /tmp); only that folder is\n"
    "                      removed, and at start the work folders there of\n"
    "                      servers that no longer run\n"
    "  --grace SECONDS     a run whose trainee's connection dropped waits this long\n"
    "                      for the trainee to come back, then ends (default 600;\n"
    "                      0: at once)\n"
    "  --replay-kib N      what a run keeps to draw its screen again, at most, for\n"
    "                      each of its two screens (default 512)\n"
    "  --watchers N        the instructor's watches of one run at once (default 4)\n"
    "  --state DIR         keeps the token, the instructor's key and every ended run\n"
    "                      with its results across restarts (made 0700)\n"
    "  --max-runs N        ended runs kept in --state; beyond it the oldest goes\n"
    "                      (default 2000)\n"
    "  --tls-cert FILE     serves HTTPS and WSS with this PEM certificate (its chain\n"
    "                      after it); TLS 1.2 and up; plain HTTP on the port is told\n"
    "                      to use https\n"
    "  --tls-key FILE      the certificate's PEM private key, without a passphrase;\n"
    "                      both are read at start and again at SIGHUP\n"
    "  --trusted-proxy ADDRESS\n"
    "                      a reverse proxy's IP address: for its connections the\n"
    "                      client is the last X-Forwarded-For address, and\n"
    "                      X-Forwarded-Proto: https marks the cookie Secure; from\n"
    "                      any other address both are ignored (repeatable)\n"
    "\n"
    "The first line on standard output is the address to open, the second the\n"
    "instructor's; then other addresses of the machine and a QR code of the first.\n"
    "A trainee's name is at most 40 characters. Each session runs\n"
    "in a fresh folder of its own; the folder of a session whose program wrote\n"
    "its results file is kept for the download (--keep), any other goes at once.\n"
    "Only its results file (covercal.sav or pctlimit.sav) and covercal's chart\n"
    "(chart.png) are served. The programs\n"
    "run with no new privileges, no core files and limits on processes and memory.\n"
    "At start the soft descriptor limit is raised to the hard one.\n"
    "SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and every other signal\n"
    "that would end the server end every program, close each WebSocket with\n"
    "\"going away\", remove the work folder and exit; with --tls-cert, SIGHUP\n"
    "instead reads the certificate and key again for new connections (a reload\n"
    "that fails keeps the ones in use and says why on standard error).\n"
    "\n"
    "Exit status: 0 after a signal ended the server; 1 when it could not start;\n"
    "2 for a bad command line.\n";

// Always returns false, so that a caller can print and fail in one expression: "return check ||
// bad(...)". The value is printed with an explicit length because a string_view need not end in a
// zero byte.
bool bad(const char* what, std::string_view value) {
  std::fprintf(stderr, "pcstats-classroom: %s: '%.*s' (see --help)\n", what, int(value.size()), value.data());
  return false;
}

// Whole decimal number in [low, high].
bool read_number(std::string_view text, long low, long high, long* out) {
  // Nine digits make at most 999999999, which fits a 32-bit long, so the sum below cannot overflow
  // before the range is checked. Leading zeros count too: "0000000080" has ten characters and is
  // refused.
  if (text.empty() || text.size() > 9) return false;
  long value = 0;
  for (char c : text) {
    // Signs, spaces and units are refused as well, so "-1", " 5" and "10s" are no numbers.
    if (c < '0' || c > '9') return false;
    // For "80" the value goes from 0 to 8 and then to 80.
    value = value * 10 + (c - '0');
  }
  // *out is written only after this check, so a refused text leaves it as it was.
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// HOST:PORT, with the host in brackets when it is an IPv6 address.
bool read_listen(std::string_view text, classroom_options* options) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080".
  const size_t colon = text.rfind(':');
  // An empty host is refused here, which also makes host.front() below valid.
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    // At least one character must stand between the brackets, so "[]" fails. "[::1]" has five
    // characters, and the three from position 1 give "::1", the form stored without brackets.
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // A bare IPv6 address is ambiguous: in "::1:8080" the last group could be a port or part of
    // the address. It has to be bracketed.
    return false;
  }
  long port = 0;
  // A missing port, as in "localhost:", fails because read_number refuses empty text. The upper
  // limit makes the cast to uint16_t below lossless, and host and port are stored only when both
  // are good.
  if (!read_number(text.substr(colon + 1), 0, 65535, &port)) return false;
  options->host = std::string(host);
  options->port = uint16_t(port);
  return true;
}

// Consulted only for arguments without "=value", before the next argument is taken as the value. A
// new option must be added here as well as to its reader; otherwise "--name=value" would work
// while "--name value" would be refused as unknown.
bool known_option(std::string_view name) {
  for (std::string_view known : {"--listen", "--token", "--max-sessions", "--per-address", "--idle",
                                 "--connections", "--per-address-connections", "--request-time",
                                 "--keepalive-time", "--keep", "--max-kept", "--user", "--work", "--grace",
                                 "--replay-kib", "--watchers", "--state", "--max-runs", "--tls-cert", "--tls-key",
                                 "--trusted-proxy"})
    if (name == known) return true;
  return false;
}

// The options that take a name: a user, a folder, a file or an address.
bool take_text_option(std::string_view name, std::string_view value, classroom_options* options) {
  // Each row ties an option to the words of its error message and to the field it fills; a further
  // plain text option needs just a row here, besides its name in known_option and the help.
  const struct {
    std::string_view name, what;
    std::string* out;
  } texts[] = {
      {"--user", "a user name", &options->user},
      {"--state", "a folder", &options->state_dir},
      {"--work", "a folder", &options->work_parent},
      {"--tls-cert", "a file", &options->tls_cert},
      {"--tls-key", "a file", &options->tls_key},
  };
  for (const auto& t : texts) {
    if (name != t.name) continue;
    *t.out = std::string(value);
    // The value is stored before it is checked, but an empty one returns false and ends the
    // parsing. The files, folders and user named here are not looked up at this point.
    return !value.empty() || bad((std::string(t.name) + " takes " + std::string(t.what)).c_str(), value);
  }
  if (name == "--trusted-proxy") {
    const std::string address = forwarded_address(value);
    if (address.empty()) return bad("--trusted-proxy takes an IP address", value);
    // Repeats add up here, while for the other options the last value given replaces the earlier
    // ones.
    options->trusted_proxies.push_back(address);
    return true;
  }
  // Reached by an unknown name in the "--name=value" form, which known_option does not screen.
  return bad("unknown option", name);
}

bool take_option(std::string_view name, std::string_view value, classroom_options* options) {
  long number = 0;
  if (name == "--listen") return read_listen(value, options) || bad("not HOST:PORT", value);
  if (name == "--token") {
    options->token = std::string(value);
    // An empty token in the options means that a random one is made, so an explicitly empty one is
    // refused here and not taken as that request.
    return options_token_ok(options->token) || bad("token must be 1 to 128 of A-Z a-z 0-9 - . _ ~", value);
  }
  // Whole-number options: name, lowest, highest, where it goes.
  const struct {
    // Both limits are inclusive. Where 0 is allowed it often has a meaning of its own, such as no
    // limit for --per-address, so raising a lowest value to 1 would take that choice away.
    std::string_view name;
    long low, high;
    int* out;
  } numbers[] = {
      {"--max-sessions", 1, 100000, &options->max_sessions},
      {"--per-address", 0, 100000, &options->per_address},
      {"--idle", 1, 86400 * 7, &options->idle_seconds},
      {"--connections", 1, 10000000, &options->max_connections},
      {"--per-address-connections", 0, 10000000, &options->per_address_connections},
      {"--request-time", 1, 3600, &options->request_seconds},
      {"--keepalive-time", 1, 3600, &options->keepalive_seconds},
      {"--keep", 0, 86400 * 7, &options->keep_seconds},
      {"--max-kept", 0, 1000000, &options->max_kept},
      {"--grace", 0, 86400 * 7, &options->grace_seconds},
      {"--replay-kib", 16, 65536, &options->replay_kib},
      {"--watchers", 0, 1000, &options->watchers},
      {"--max-runs", 0, 1000000, &options->max_runs},
  };
  for (const auto& n : numbers) {
    if (name != n.name) continue;
    if (!read_number(value, n.low, n.high, &number)) {
      // The message takes its range from the row, so it stays right when a limit changes:
      // "--replay-kib takes 16 to 65536".
      const std::string what = std::string(n.name) + " takes " + std::to_string(n.low) + " to " + std::to_string(n.high);
      return bad(what.c_str(), value);
    }
    *n.out = int(number);
    return true;
  }
  // Whatever is neither an address to listen on, a token nor a number is left to the text options,
  // which also report unknown names.
  return take_text_option(name, value, options);
}
}  // namespace

bool options_token_ok(const std::string& token) {
  if (token.empty() || token.size() > 128) return false;
  for (char c : token) {
    // Letters are compared by range and not with isalnum, whose answer depends on the locale. The
    // accepted characters are the ones a URL carries without percent-encoding.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (!plain) return false;
  }
  return true;
}

options_outcome options_parse(int argc, char** argv, classroom_options* options) {
  if (argc >= 2) {
    // Help and version are recognised only as the first argument; whatever follows them is not
    // read. Anywhere else they are treated like an unknown option.
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
      std::fputs(usage_text, stdout);
      return options_outcome::done;
    }
    if (first == "--version") {
      std::printf("pcstats-classroom (pcstats) %s\n", PCSTATS_VERSION);
      return options_outcome::done;
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    // The first "=" splits name from value, so a value may contain more of them: "--work=/a=b"
    // gives "/a=b".
    const size_t equals = arg.find('=');
    // Only arguments that begin with "--" are split. "-x=1" stays whole, is not a known option and
    // is reported as an unexpected argument.
    if (arg.substr(0, 2) == "--" && equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    } else if (!known_option(arg)) {
      bad(arg.substr(0, 2) == "--" ? "unknown option" : "unexpected argument", arg);
      return options_outcome::usage_error;
    } else if (i + 1 < argc) {
      // The next argument is taken as the value whatever it begins with, and advancing i keeps the
      // loop from reading it again as an option.
      value = argv[++i];
    } else {
      bad("option needs a value", arg);
      return options_outcome::usage_error;
    }
    if (!take_option(arg, value, options)) return options_outcome::usage_error;
  }
  // Checked after the loop because the two options may come in either order. Exactly one of them
  // being empty is the error; both empty means plain HTTP.
  if (options->tls_cert.empty() != options->tls_key.empty()) {
    // The value shown is the option that was given: with no certificate it is "--tls-key".
    bad("--tls-cert and --tls-key go together", options->tls_cert.empty() ? "--tls-key" : "--tls-cert");
    return options_outcome::usage_error;
  }
  return options_outcome::run;
}
