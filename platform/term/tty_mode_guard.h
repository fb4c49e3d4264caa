// Keeps the terminal's modes across a call into ncurses or terminfo.
#pragma once
#include <termios.h>
#include <unistd.h>

#include <cstring>

// Saves the terminal's modes and puts them back when the guarded ncurses call
// is done: ncurses would otherwise leave its own cbreak and noecho modes behind.
// During the call output is not translated (no LF -> CR LF), as ncurses expects.
struct tty_mode_guard {
  termios saved{};
  bool ok = false;
  tty_mode_guard() {
    ok = tcgetattr(STDOUT_FILENO, &saved) == 0;
    if (ok && (saved.c_oflag & ONLCR)) {
      termios t = saved;
      t.c_oflag &= ~tcflag_t(ONLCR);
      tcsetattr(STDOUT_FILENO, TCSANOW, &t);
    }
  }
  ~tty_mode_guard() {
    termios now{};
    if (ok && (tcgetattr(STDOUT_FILENO, &now) != 0 || memcmp(&now, &saved, sizeof now) != 0))
      tcsetattr(STDOUT_FILENO, TCSANOW, &saved);
  }
};
