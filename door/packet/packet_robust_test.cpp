// Damaged board files under a download, seeded at random: bulletin lists
// without NULs, directory lists of any length, listings with short and odd
// lines, unknown FILES values, screens with very long lines, KORVEX.BAN
// shorter than the caller's slots, message bases whose index and headers
// point anywhere. The download must end cleanly, never crash or read past a
// buffer (the sanitizer build watches), and keep the stored pointers unless
// the packet was sent.
#include <gtest/gtest.h>

#include <random>

#include "door/packet/exclusions.h"
#include "door/packet/packet_extras.h"
#include "door/packet/packet_test_util.h"
#include "testsupport/message_base_writer.h"

namespace {

using namespace packet_test;

int Between(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

std::string RandomBytes(std::mt19937& rng, size_t n, const std::string& alphabet = "") {
  std::string out(n, '\0');
  for (char& c : out)
    c = alphabet.empty() ? char(Between(rng, 0, 255))
                         : alphabet[size_t(Between(rng, 0, int(alphabet.size()) - 1))];
  return out;
}

// Listing lines: entries, continuation lines, short and empty lines.
std::string RandomListing(std::mt19937& rng) {
  std::string text;
  for (int i = Between(rng, 0, 30); i > 0; --i) {
    int kind = Between(rng, 0, 4);
    if (kind == 0)
      text += RandomBytes(rng, size_t(Between(rng, 0, 30)), "-@X0F19 ab");
    else if (kind == 1)
      text += std::string(25, 'F') + "-" + RandomBytes(rng, size_t(Between(rng, 0, 12)), "0123-");
    else
      text += "NAME.ZIP         100   " + RandomBytes(rng, 8, "0123456789-") + "  text @X1F";
    text += Between(rng, 0, 5) == 0 ? "\r" : "\r\n";
  }
  return text;
}

TEST(PacketRobustness, DamagedBoardFilesNeverStopTheDownloadUncleanly) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    PacketFixture f;
    const char* files[] = {"UPLOAD", "ALL", "@C:\\PCB\\DIRS.TXT", "@", "BOGUS", "OFF"};
    f.plan.doorConfig.push_back(std::string("FILES=") + files[Between(rng, 0, 5)]);
    f.plan.doorConfig.push_back(Between(rng, 0, 1) ? "BLTS=ALL" : "BLTS=@C:\\PCB\\BLTS.LST");
    f.plan.doorUser.optionFlags =
        int16_t(userfile::OPT_BULLETINS | userfile::OPT_NEW_FILES | userfile::OPT_WELCOME |
                userfile::OPT_GOODBYE | (Between(rng, 0, 1) ? userfile::OPT_NET_STATUS : 0));
    auto& main = f.plan.conferences[0].record;
    main.bulletinList = "C:\\PCB\\BLTS.LST";
    main.dirList = "C:\\PCB\\DIR.LST";
    main.uploadDir = "C:\\PCB\\UPLOAD.DIR";
    for (int n = 1; n <= 20; ++n) {
      MessagePlan m = Msg(n, Between(rng, 0, 3) ? "ALL" : "JOHN DOE");
      m.text = RandomBytes(rng, size_t(Between(rng, 0, 400)), "ab @X0F\xE3");
      if (Between(rng, 0, 6) == 0) m.blockCount = Between(rng, 0, 255);
      f.plan.conferences[0].messages.push_back(m);
    }
    f.plan.welcomeLines = {std::string(size_t(Between(rng, 0, 70000)), 'w')};
    f.Write();
    const std::string pcb = f.paths.root + "/PCB/";
    WriteFile(pcb + "BLTS.LST",
              RandomBytes(rng, size_t(Between(rng, 0, 200)), std::string("C:\\PCBLT1\0", 10)));
    WriteFile(pcb + "BLT1", RandomListing(rng));
    WriteFile(pcb + "DIR.LST", RandomBytes(rng, size_t(Between(rng, 0, 300)),
                                           std::string("C:\\PCBUPLOAD.IR\0 ", 16)));
    WriteFile(pcb + "DIRS.TXT", "C:\\PCB\\UPLOAD.DIR title\r\n" + RandomListing(rng));
    WriteFile(pcb + "UPLOAD.DIR", RandomListing(rng));
    // Index entries anywhere, the header's counts at their edges.
    std::string ndx = ReadFile(f.paths.messageBases[0] + ".NDX");
    for (int i = Between(rng, 0, 6); i > 0; --i) {
      size_t at = size_t(Between(rng, 0, int(ndx.size()) - 4));
      ndx.replace(at, 4, RandomBytes(rng, 4));
    }
    WriteFile(f.paths.messageBases[0] + ".NDX",
              ndx.substr(0, size_t(Between(rng, 0, int(ndx.size())))));
    // KORVEX.BAN shorter than the slots say.
    WriteFile(f.paths.doorDir + "/KORVEX.BAN", RandomBytes(rng, size_t(Between(rng, 0, 60))));
    f.SetUp();
    f.door().user.settings.exclusionCount = int16_t(Between(rng, -2, 12));
    for (auto& slot : f.door().user.settings.exclusionEntries) slot = int16_t(Between(rng, -5, 5));
    platform::NoRetry policy;
    f.door().user.exclusions = LoadExclusions(
        f.paths.doorDir + "/KORVEX.BAN", f.door().user.settings, {false, *f.door().clock, policy});
    const std::vector<int32_t> before = f.StoredPointers();
    f.Answer(Between(rng, 0, 2) ? "\r" : "n\r");
    int code = f.Download();
    EXPECT_TRUE(code == -1 || code == 1) << code;
    // The packet either went out (the test archiver copied it) or the
    // pointers are those of before the download.
    if (!platform::FileExists(f.capture + "/MESSAGES.DAT")) {
      EXPECT_EQ(f.StoredPointers(), before);
    }
  }
}

}  // namespace
