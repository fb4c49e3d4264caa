// Standard input, output and error, made sure to exist before anything is opened.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file the program opens later (the results file above all) takes its place.
void std_descriptors_open();
