// kxsysm: the sysop's full-screen editor of KORVEX.USR.
#include <cstdio>

#include "platform/program_options.h"

int main(int argc, char** argv) {
  const platform::ProgramInfo info = {"kxsysm",
                                      "kxsysm\nThe sysop's full-screen editor of KORVEX.USR.\n"};
  if (int answered = platform::AnswerProgramOptions(argc, argv, info); answered >= 0)
    return answered;
  std::printf("Korvex System Manager - not yet available in this release\r\n");
  return 0;
}
