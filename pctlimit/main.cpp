#include "pctlimit/driver.h"
#include "platform/console.h"
#include "platform/std_descriptors.h"

int main(int argc, char** argv) {
  std_descriptors_open();  // before anything is opened
  con_name("pctlimit");
  return con_finish(pctlimit_run(argc, argv));
}
