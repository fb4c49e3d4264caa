// The terminal's modes and signals: set-up, the mode each read needs, which
// signals are caught and how they wake a read.
#pragma once
#include <csignal>
#include <cstdint>

enum class term_mode : uint8_t { none, keys, line };

// What the recording handler does for a signal.
enum class term_catch_as : uint8_t { record, ignore, platform_default };

// Saves the terminal's modes and arms every restore path; once, at first use.
void term_init();

// Puts standard input in the mode the next read needs: keys (no echo, no line
// editing, keypad in application mode) or line (the same for the line editor,
// with bracketed paste). Does nothing off a terminal.
void term_use_mode(term_mode mode);

// The mode last asked for with term_use_mode (none before the first read).
term_mode term_mode_in_use();

// Puts the keypad back in numeric mode now (ncurses's endwin resets it on its
// own); the next key read switches it on again.
void term_keypad_numeric();

// The user's own echo flag and erase character.
bool term_user_echo();
uint8_t term_user_erase();

// Routes sig to the recording handler, or ignores it, or gives it the
// platform's default (which restores the terminal before a signal ends us).
bool term_catch(int sig, term_catch_as how);

// Key and line reads come from a terminal whose modes are ours to set (known
// once term_init has run).
bool term_reads_terminal();

// Counts the signals taken so far; a read that began at one count wakes as
// soon as the count changes, so no signal is slept through.
unsigned term_wake_count();

// Counts the SIGINTs taken for a handler of the program's own. Each one
// flushes the terminal's unread input at once (see term_expect_replies), and
// the input buffer tells the bytes it read before from those after.
unsigned term_interrupt_count();

// Marks a query whose replies are on their way (owed true) and its end (false),
// nested; meanwhile an interrupt leaves the terminal's unread input alone.
void term_expect_replies(bool owed);

// Blocks the signals that wake reads (old mask saved in *old); see input_fill.
void term_block_wakers(sigset_t* old);

// Readable while a SIGTSTP (Ctrl-Z) waits, blocked, for term_take_stop; -1
// when SIGTSTP takes its default at once (inherited ignored, or no descriptor).
int term_stop_fd();

// Gives the terminal back, stops by the waiting SIGTSTP (unless a SIGCONT took
// it back), and on resuming puts our modes back and notes the resume.
void term_take_stop();
