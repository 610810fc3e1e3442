#include "doorfiles/door_user.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "door/session/door.h"
#include "testsupport/fake_clock.h"
#include "testsupport/nodes.h"
#include "testsupport/write_faults.h"
#include "userfile/user_file_fixture.h"

using namespace userfile_fixture;

namespace {

std::string Padded(const std::string& name) {
  return name + std::string(25 - name.size(), ' ');
}

struct DoorUserTest : ::testing::Test {
  TempDir dir;
  testsupport::FakeClock clock{12, 22, 2026, 9 * 3600 + 7 * 60 + 30};
  Door door;
  DoorUserTest() {
    door.clock = &clock;
    door.config.user = dir.path + "/";
    door.session.callerName = Padded("TOM JONES");
  }
};

TEST_F(DoorUserTest, MissingFileBecomesHeaderAndRecordOneForTheCaller) {
  door.config.defaultConfs = "0,1,2,";
  door.config.force = ",5,";
  LoadUserSettings(door);
  EXPECT_TRUE(door.user.newUser);
  EXPECT_EQ(door.user.currentRecord, 1);
  EXPECT_EQ(door.user.highestConference, 39);
  EXPECT_EQ(door.user.maxConference, 39);

  const Bytes file = ReadFile(dir.File());
  ASSERT_EQ(file.size(), 16u + 291);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), Header(291, 39, 251, 1));
  const Bytes rec(file.begin() + 16, file.end());
  for (size_t at : {0u, 2u, 4u, 6u}) EXPECT_EQ(Get16(rec, at), 0) << "offset " << at;
  EXPECT_EQ(std::string(rec.begin() + 8, rec.begin() + 47),
            Padded("TOM JONES") + "N" + "12-22-26" + "09:07");
  for (size_t at : {47u, 49u, 51u}) EXPECT_EQ(Get16(rec, at), 0) << "offset " << at;
  EXPECT_EQ(Get16(rec, 53), 202);
  EXPECT_EQ(Get16(rec, 55), 1);
  for (size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(Get16(rec, 57 + 2 * i), 0);
    EXPECT_EQ(Get16(rec, 137 + 2 * i), -1);
  }
  EXPECT_EQ(Get16(rec, 217), 0);
  EXPECT_EQ(Get16(rec, 219), 0);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(Get16(rec, 221 + 2 * i), -1);
  EXPECT_EQ(std::string(rec.begin() + 241, rec.begin() + 251), "         |");
  Bytes map(40, 0);
  map[0] = map[1] = map[2] = map[5] = 1;
  EXPECT_EQ(Bytes(rec.begin() + 251, rec.end()), map);
}

TEST_F(DoorUserTest, ReturningCallerIsLoadedAndSavedInPlace) {
  door.config.newUser = 7;
  LoadUserSettings(door);
  door.session.callerName = Padded("ANN BAKER");
  LoadUserSettings(door);
  ASSERT_EQ(door.user.currentRecord, 2);

  door.user.settings.maxPacketK = 300;
  door.user.conferenceMap[9] = 5;
  SaveUserSettings(door.user, door.config, DataAccessOf(door));

  Door again;
  again.clock = &clock;
  again.config.user = door.config.user;
  again.session.callerName = Padded("ANN BAKER");
  LoadUserSettings(again);
  EXPECT_FALSE(again.user.newUser);
  EXPECT_EQ(again.user.currentRecord, 2);
  EXPECT_EQ(again.user.settings.ownRecord, 2);
  EXPECT_EQ(again.user.settings.parentRecord, 1);
  EXPECT_EQ(again.user.settings.optionFlags, 7);
  EXPECT_EQ(again.user.settings.maxPacketK, 300);
  EXPECT_EQ(again.user.conferenceMap[9], 5);
  EXPECT_EQ(ReadFile(dir.File()).size(), 16u + 2 * 291);
}

// KXADD and KXDEL run while the caller is on line: the session's save keeps
// what the pass changed in the caller's map beside the caller's own choice.
TEST_F(DoorUserTest, SaveKeepsAToolPassMadeDuringTheSession) {
  LoadUserSettings(door);
  ASSERT_EQ(door.user.conferenceMap[4], 0);
  {
    // The pass's own reads and writes of every record's map.
    platform::DosFile file = platform::DosFile::Open(dir.File(), platform::Access::ReadWrite,
                                                     platform::Sharing::DenyWrite);
    userfile::UserFileHeader header = userfile::ReadUserFileHeader(file);
    std::vector<uint8_t> map = userfile::ReadConferenceMap(file, header, 1);
    userfile::ApplyConferenceList("4,", map, header.highestConference, userfile::LIST_SELECT);
    userfile::WriteConferenceMap(file, header, 1, map);
  }
  door.user.conferenceMap[9] = 1;  // the caller joins conference 9
  SaveUserSettings(door.user, door.config, DataAccessOf(door));
  EXPECT_NE(door.user.conferenceMap[4], 0);

  Door again;
  again.clock = &clock;
  again.config.user = door.config.user;
  again.session.callerName = door.session.callerName;
  LoadUserSettings(again);
  EXPECT_NE(again.user.conferenceMap[4], 0);
  EXPECT_EQ(again.user.conferenceMap[9], 1);
}

TEST_F(DoorUserTest, RepairedHeaderGivesTheSmallerMap) {
  WriteFile(dir.File(), Join({Header(290, 39, 251, 1), Record(0, 0, 0, "TOM JONES", 290)}));
  LoadUserSettings(door);
  EXPECT_FALSE(door.user.newUser);
  EXPECT_EQ(door.user.highestConference, 38);
  EXPECT_EQ(door.user.conferenceMap.size(), 39u);
  EXPECT_EQ(Get16(ReadFile(dir.File()), 2), 38);
}

TEST_F(DoorUserTest, DamagedFileEndsTheLoadAndSaveWithoutWriting) {
  const Bytes damaged =
      Join({Header(291, 39, 251, 2), Record(0, 0, 2, "ZED"), Record(1, 1, 0, "MIKE")});
  WriteFile(dir.File(), damaged);
  EXPECT_THROW(LoadUserSettings(door), userfile::UserFileDamaged);
  EXPECT_EQ(ReadFile(dir.File()), damaged);

  // A record number the file no longer holds.
  const Bytes one = Join({Header(291, 39, 251, 1), Record(0, 0, 0, "ZED")});
  WriteFile(dir.File(), one);
  door.user.currentRecord = 2;
  door.user.conferenceMap.assign(40, 0);
  EXPECT_THROW(SaveUserSettings(door.user, door.config, DataAccessOf(door)),
               userfile::UserFileDamaged);
  EXPECT_EQ(ReadFile(dir.File()), one);
}

// Walks the tree from record 1: every record reached once, names in order,
// each child's parentRecord its parent.
void ExpectConsistentTree(const Bytes& file, int userCount) {
  std::set<int> seen;
  std::vector<std::string> inOrder;
  std::function<void(int, int)> walk = [&](int n, int parent) {
    ASSERT_TRUE(n >= 1 && n <= userCount) << n;
    ASSERT_TRUE(seen.insert(n).second) << "record " << n << " reached twice";
    const size_t at = 16 + size_t(n - 1) * 291;
    EXPECT_EQ(Get16(file, at), parent);
    if (int before = Get16(file, at + 4)) walk(before, n);
    inOrder.push_back(userfile::NameKey(std::string(file.begin() + std::ptrdiff_t(at + 8),
                                                    file.begin() + std::ptrdiff_t(at + 33))));
    if (int after = Get16(file, at + 2)) walk(after, n);
  };
  walk(1, 0);
  EXPECT_EQ(int(seen.size()), userCount);
  EXPECT_TRUE(std::is_sorted(inOrder.begin(), inOrder.end()));
}

// A caller's save while another node has linked a new caller under the
// caller's record keeps that link: the new caller is found next time.
TEST_F(DoorUserTest, SaveKeepsALinkAnotherNodeMadeMeanwhile) {
  LoadUserSettings(door);  // TOM JONES, record 1, the root
  for (const char* name : {"ANN BAKER", "ZOE WHITE"}) {
    Door other;
    other.clock = &clock;
    other.config.user = door.config.user;
    other.session.callerName = Padded(name);
    LoadUserSettings(other);
    ASSERT_TRUE(other.user.newUser);
  }
  door.user.settings.maxPacketK = 100;
  SaveUserSettings(door.user, door.config, DataAccessOf(door));

  const Bytes file = ReadFile(dir.File());
  EXPECT_EQ(Get16(file, 16 + 2), 3);  // afterLink: ZOE WHITE
  EXPECT_EQ(Get16(file, 16 + 4), 2);  // beforeLink: ANN BAKER
  ExpectConsistentTree(file, 3);
  for (const char* name : {"ANN BAKER", "ZOE WHITE", "TOM JONES"}) {
    Door again;
    again.clock = &clock;
    again.config.user = door.config.user;
    again.session.callerName = Padded(name);
    LoadUserSettings(again);
    EXPECT_FALSE(again.user.newUser) << name;
  }
}

// The file checks clean: its header fits its length, the tree holds every
// counted record once in order, and every name is found at its record.
void ExpectCleanUserFile(const std::string& path, const std::set<std::string>& names) {
  platform::DosFile usr =
      platform::DosFile::Open(path, platform::Access::Read, platform::Sharing::Compatible);
  userfile::UserFileHeader header = userfile::ReadUserFileHeader(usr);
  ASSERT_NO_THROW(userfile::CheckUserFileHeader(header, usr.Size()));
  ASSERT_EQ(header.userCount, int(names.size()));
  if (header.userCount > 0) ExpectConsistentTree(ReadFile(path), header.userCount);
  for (const std::string& name : names)
    EXPECT_NE(userfile::FindUser(usr, header, name).record, 0) << name;
}

// The error a load or save ends with (0: none).
int LoadError(Door& door, const std::string& caller) {
  door.session.callerName = Padded(caller);
  try {
    LoadUserSettings(door);
  } catch (const platform::DosError& e) {
    return e.number;
  }
  return 0;
}

// A new caller's record under every fault its creation can meet: a write
// that fails, a disk that fills at every length of the record, a kill or a
// torn write at each of its writes. Afterwards the file checks clean with
// the callers it had, and the caller's next session finds or creates one
// record.
TEST_F(DoorUserTest, CreationUnderFaultsLeavesTheFileWholeAndTheCallerOnce) {
  const std::set<std::string> before = {"MIKE", "ANN BAKER"};
  auto fresh = [&] {
    std::filesystem::remove(dir.File());
    for (const std::string& name : before) ASSERT_EQ(LoadError(door, name), 0);
  };
  // The writes of one creation on a file that holds callers.
  fresh();
  int writes;
  {
    testsupport::ScopedWriteFault counting("fail:1000000");
    ASSERT_EQ(LoadError(door, "TOM JONES"), 0);
    writes = testsupport::WritesSeen();
  }
  ASSERT_GE(writes, 3);

  std::vector<std::string> rules;
  for (int k = 1; k <= writes; ++k) {
    for (const char* action : {"fail", "kill", "tear"})
      rules.push_back(action + (":" + std::to_string(k)));
  }
  for (int room : {0, 1, 100, 250, 290}) rules.push_back("full:" + std::to_string(room));
  for (const std::string& rule : rules) {
    SCOPED_TRACE(rule);
    fresh();
    const Bytes untouched = ReadFile(dir.File());
    const bool kills = rule.rfind("fail", 0) != 0 && rule.rfind("full", 0) != 0;
    if (kills) {
      // In a child, which the rule ends.
      testsupport::RunOnNodes(1, [&](int) {
        testsupport::SetWriteFault(rule);
        return LoadError(door, "TOM JONES");
      });
    } else {
      testsupport::ScopedWriteFault fault(rule);
      EXPECT_EQ(LoadError(door, "TOM JONES"), platform::ERR_DISK_FULL);
      EXPECT_EQ(ReadFile(dir.File()), untouched) << "a failed creation left bytes behind";
    }
    if (kills) {
      // Cut off anywhere: the header fits, the callers it had are found,
      // and the new record is absent, or counted and awaiting its link.
      platform::DosFile usr = platform::DosFile::Open(dir.File(), platform::Access::Read,
                                                      platform::Sharing::Compatible);
      userfile::UserFileHeader header = userfile::ReadUserFileHeader(usr);
      ASSERT_NO_THROW(userfile::CheckUserFileHeader(header, usr.Size()));
      EXPECT_LE(header.userCount, 3);
      for (const std::string& name : before)
        EXPECT_NE(userfile::FindUser(usr, header, name).record, 0) << name;
    } else {
      ExpectCleanUserFile(dir.File(), before);
    }
    ASSERT_EQ(LoadError(door, "TOM JONES"), 0);
    ExpectCleanUserFile(dir.File(), {"MIKE", "ANN BAKER", "TOM JONES"});
  }
}

TEST_F(DoorUserTest, FirstCallerOnAFullDiskLeavesAnEmptyFile) {
  for (int room : {0, 4, 15, 16, 100}) {
    SCOPED_TRACE(room);
    std::filesystem::remove(dir.File());
    {
      testsupport::ScopedWriteFault fault("full:" + std::to_string(room));
      EXPECT_EQ(LoadError(door, "TOM JONES"), platform::ERR_DISK_FULL);
    }
    // An empty file, or a header alone: never a header cut short.
    const Bytes left = ReadFile(dir.File());
    EXPECT_TRUE(left.empty() || left == Header(291, 39, 251, 0)) << left.size() << " bytes";
    ASSERT_EQ(LoadError(door, "TOM JONES"), 0);
    ExpectCleanUserFile(dir.File(), {"TOM JONES"});
  }
}

// A save is one write of the whole record: it fails as a whole.
TEST_F(DoorUserTest, FailedSaveLeavesTheRecordAsItWas) {
  ASSERT_EQ(LoadError(door, "MIKE"), 0);
  ASSERT_EQ(LoadError(door, "TOM JONES"), 0);
  const Bytes saved = ReadFile(dir.File());
  door.user.settings.maxPacketK = 300;
  door.user.conferenceMap[9] = 5;
  {
    testsupport::ScopedWriteFault fault("fail:1");
    EXPECT_THROW(SaveUserSettings(door.user, door.config, DataAccessOf(door)), platform::DosError);
  }
  EXPECT_EQ(ReadFile(dir.File()), saved);
  // A full disk does not stop a record being rewritten in place.
  {
    testsupport::ScopedWriteFault fault("full:0");
    SaveUserSettings(door.user, door.config, DataAccessOf(door));
  }
  const Bytes after = ReadFile(dir.File());
  const size_t at = 16 + 291;
  EXPECT_EQ(Get16(after, at + 217), 300);
  EXPECT_EQ(after[at + 251 + 9], 5);
}

TEST_F(DoorUserTest, EightNodesCreatingAtOnceLoseNothing) {
  constexpr int NODES = 8, CALLERS = 50;
  const auto statuses = testsupport::RunOnNodes(NODES, [&](int node) {
    int code = 0;
    // Real time: the nodes wait for each other's lock.
    platform::RealClock nodeClock;
    Door nodeDoor;
    nodeDoor.clock = &nodeClock;
    nodeDoor.config.multinode = true;
    nodeDoor.config.user = dir.path + "/";
    for (int i = 0; i < CALLERS; ++i) {
      // Names interleave across nodes so that every node inserts all over the tree.
      nodeDoor.session.callerName =
          Padded("CALLER " + std::to_string((i * 7919 + node) % 1000) + "-" + std::to_string(node));
      LoadUserSettings(nodeDoor);
      if (!nodeDoor.user.newUser) code = 2;
    }
    return code;
  });
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const Bytes file = ReadFile(dir.File());
  ASSERT_EQ(file.size(), 16u + NODES * CALLERS * 291);
  EXPECT_EQ(Get16(file, 6), NODES * CALLERS);
  ExpectConsistentTree(file, NODES * CALLERS);

  platform::DosFile usr =
      platform::DosFile::Open(dir.File(), platform::Access::Read, platform::Sharing::Compatible);
  userfile::UserFileHeader header = userfile::ReadUserFileHeader(usr);
  for (int node = 0; node < NODES; ++node) {
    for (int i = 0; i < CALLERS; ++i) {
      std::string name =
          "CALLER " + std::to_string((i * 7919 + node) % 1000) + "-" + std::to_string(node);
      EXPECT_NE(userfile::FindUser(usr, header, name).record, 0) << name;
    }
  }
}

}  // namespace
