// kxsysm: the sysop's full-screen editor of KORVEX.USR.
#include <cstdio>

int main() {
  std::printf("Korvex System Manager - not yet available in this release\r\n");
  return 0;
}
