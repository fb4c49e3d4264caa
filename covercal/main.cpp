#include "covercal/driver.h"

int main(int argc, char** argv) { return covercal_run(argc, argv); }
