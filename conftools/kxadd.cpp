// KXADD: adds the listed conferences to every user's selection.
#include <unistd.h>

#include <iostream>

#include "conftools/global_conference.h"

int main(int argc, char** argv) {
  return conftools::RunGlobalConference(userfile::LIST_SELECT, conftools::CommandTail(argc, argv),
                                        std::cout, isatty(STDOUT_FILENO) == 1);
}
