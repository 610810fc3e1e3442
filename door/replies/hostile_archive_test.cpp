// Hostile reply packets as archives: the door's upload refuses them through
// PKUNZIP, posts nothing, writes nothing outside its work directory and
// goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "door/replies/reply_receipt.h"
#include "door/replies/reply_test_util.h"
#include "platform/test_temp_dir.h"
#include "testsupport/zip_writer.h"

namespace {

using namespace replytest;
namespace ts = testsupport;
namespace fs = std::filesystem;

using Entry = testsupport::ZipEntry;

TEST(HostileArchives, RefusedByPkunzipAndNothingPostedOrWrittenOutside) {
  const std::string msg = ts::ReplyFileBytes(BBSID, {Reply(IN_MAIN, "ALL", "INSIDE")});
  std::vector<Entry> many;
  for (int i = 0; i < 3000; ++i) many.push_back({"F" + std::to_string(i) + ".TXT", "x"});
  many.push_back({"KXTEST.MSG", msg});
  // An absolute name into a directory of this test's own, so that runs at
  // the same time never see each other's file.
  platform::testing::TempDir outside;
  const std::string absolute = outside / "kx-hostile-x";
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  } cases[] = {
      {"climbing name", {{"../x", "escaped"}, {"KXTEST.MSG", msg}}},
      {"absolute name", {{absolute, "escaped"}, {"KXTEST.MSG", msg}}},
      {"symlink", {{"KXTEST.MSG", "/etc/passwd", S_IFLNK | 0777}}},
      {"very long name", {{std::string(300, 'N'), "long"}, {"KXTEST.MSG", msg}}},
      {"thousands of entries", many},
      {"zip bomb", {{"KXTEST.MSG", msg + std::string(40 << 20, '\0')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyBoard b;
    b.plan.doorConfig.push_back("LOCALREP=C:\\QWK");
    b.Start();
    b.door().config.unzip = std::string(KORVEX_BIN_DIR) + "/PKUNZIP -O";
    fs::create_directories(b.paths.root + "/QWK");
    ASSERT_EQ(ts::WriteZip(b.paths.root + "/QWK/KXTEST.REP", c.entries), "");
    ASSERT_EQ(b.harness->RunUntilExit([&] { ReceiveReplyPacket(b.door()); }), -1);
    std::string screen = b.Screen();
    EXPECT_NE(screen.find("E102"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("E106"), std::string::npos);
    EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_MAIN)).highMessage, 2);
    EXPECT_FALSE(fs::exists(b.paths.doorDir + "/x"));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_TRUE(fs::is_empty(b.paths.doorDir + "/KXWORK"));
  }
}

}  // namespace
