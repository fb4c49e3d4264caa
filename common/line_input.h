// Answers typed at the prompts, and the interrupt prompt.
#pragma once

constexpr int answer_size = 101;  // first key, 99 more characters, terminator

// Fills buffer with the typed answer ("0" for Enter alone); F1 first opens help.
int read_answer(char* buffer);

// SIGINT handler: asks whether to quit; Esc ends the program with status 1.
void interrupt_prompt(int sig);
