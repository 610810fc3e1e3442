// KXADD: adds the listed conferences to every user's selection.
#include <unistd.h>

#include <iostream>

#include "conftools/global_conference.h"
#include "platform/program_options.h"

int main(int argc, char** argv) {
  const platform::ProgramInfo info = {
      "kxadd",
      "kxadd CONFERENCE[,CONFERENCE]...\n"
      "Adds the listed conferences to the selection of every user in KORVEX.USR\n"
      "in the current directory. Every run of digits is one conference number.\n"
      "Exit code 0, or 1 when KORVEX.USR holds no users or is damaged.\n"};
  // A result of 0 or more is the exit code of an option already answered; a negative one lets the
  // run go on.
  if (int answered = platform::AnswerProgramOptions(argc, argv, info); answered >= 0)
    return answered;
  // The screen is cleared only on a terminal, so redirected output begins with the title. Failures
  // are also reported on standard error.
  return conftools::RunGlobalConference(userfile::LIST_SELECT, platform::CommandTail(argc, argv),
                                        std::cout, isatty(STDOUT_FILENO) == 1, "", &std::cerr);
}
