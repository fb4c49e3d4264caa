// The kit's start: the hooks through which the floors below call back into it,
// set before anything can call them, and then the terminal.
#pragma once

// Sets every hook of the terminal layer and the display; cheap, and run again
// at each entry of the kit that may reach them.
void kit_set_hooks();

// Before the kit's first console write, line read or key read: the hooks,
// then the terminal (its modes saved, every restore path armed).
void kit_start();

// Behind the signal hook: true when sig has a handler installed with pc_signal,
// which is then due to run. Async-signal-safe.
bool pc_signal_note(int sig);
