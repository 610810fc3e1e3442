// Hostile reply packets as archives: the door's upload refuses them through
// PKUNZIP, posts nothing, writes nothing outside its work directory and
// goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>

#include "door/replies/reply_receipt.h"
#include "door/replies/reply_test_util.h"

namespace {

using namespace replytest;
namespace ts = testsupport;
namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string data;
  bool symlink = false;
};

// Writes the archive with libzip exactly as given, names and all.
void WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const Entry& e : entries) {
    zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
    if (e.symlink)
      zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                       zip_uint32_t(S_IFLNK | 0777) << 16);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

TEST(HostileArchives, RefusedByPkunzipAndNothingPostedOrWrittenOutside) {
  const std::string msg = ts::ReplyFileBytes(BBSID, {Reply(IN_MAIN, "ALL", "INSIDE")});
  std::vector<Entry> many;
  for (int i = 0; i < 3000; ++i) many.push_back({"F" + std::to_string(i) + ".TXT", "x"});
  many.push_back({"KXTEST.MSG", msg});
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  } cases[] = {
      {"climbing name", {{"../x", "escaped"}, {"KXTEST.MSG", msg}}},
      {"absolute name", {{"/tmp/kx-hostile-x", "escaped"}, {"KXTEST.MSG", msg}}},
      {"symlink", {{"KXTEST.MSG", "/etc/passwd", true}}},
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
    WriteArchive(b.paths.root + "/QWK/KXTEST.REP", c.entries);
    ASSERT_EQ(b.harness->RunUntilExit([&] { ReceiveReplyPacket(b.door()); }), -1);
    std::string screen = b.Screen();
    EXPECT_NE(screen.find("E102"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("E106"), std::string::npos);
    EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_MAIN)).highMessage, 2);
    EXPECT_FALSE(fs::exists(b.paths.doorDir + "/x"));
    EXPECT_FALSE(fs::exists("/tmp/kx-hostile-x"));
    EXPECT_TRUE(fs::is_empty(b.paths.doorDir + "/KXWORK"));
  }
}

}  // namespace
