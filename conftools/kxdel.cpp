// KXDEL: removes the listed conferences from every user's selection.
#include <unistd.h>

#include <iostream>

#include "conftools/global_conference.h"

int main(int argc, char** argv) {
  return conftools::RunGlobalConference(userfile::LIST_DROP, conftools::CommandTail(argc, argv),
                                        std::cout, isatty(STDOUT_FILENO) == 1);
}
