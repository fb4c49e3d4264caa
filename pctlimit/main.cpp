#include "pctlimit/driver.h"

int main(int argc, char** argv) { return pctlimit_run(argc, argv); }
