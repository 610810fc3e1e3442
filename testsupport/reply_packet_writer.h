// Writes reply files (BBSID.MSG) for tests, byte by byte from the QWK reply
// header's layout table, independent of the door's reader:
//    0 status   1 conference[7]   8 date[8]   16 time[5]   21 to[25]
//   46 from[25]   71 subject[25]   96 password[12]   108 reference[8]
//  116 blocks[6]   122 active flag   123 4 bytes   127 echo mark
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ReplyPlan {
  char status = ' ';
  int conference = 0;
  std::string toName = "ALL";
  std::string fromName = "JOHN DOE";
  std::string subject = "HELLO";
  std::string password;
  int32_t reference = 0;
  std::string text;  // padded with blanks to whole blocks
  // The blocks field as written; empty: from the text length.
  std::string blocksField;
  // The conference field as written; empty: the number.
  std::string conferenceField;
  uint8_t activeFlag = 225;
  char echoMark = ' ';
  std::string date = "12-24-26";
  std::string time = "10:00";
};

// One 128-byte header block.
std::string ReplyHeaderBlock(const ReplyPlan& reply);
// The whole reply file: the BBS ID block, then every reply's header and its
// text blocks.
std::string ReplyFileBytes(const std::string& bbsid, const std::vector<ReplyPlan>& replies);

// Builds a ZIP archive at `archive` from the named files of `dir` with
// Info-ZIP's zip (names stored without directories); true on success.
bool ZipFiles(const std::string& archive, const std::string& dir,
              const std::vector<std::string>& names);

}  // namespace testsupport
