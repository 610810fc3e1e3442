/*
 * Builds the two board set-up files as in-memory strings and hands each to WriteFileBytes in one
 * go. WriteConferenceFile starts with the record size, then fills a NUL record per plan at the
 * CONF_ offsets, so the position in the vector is the conference number. WritePcboardDat walks the
 * line numbers and puts plan values on the few lines that matter.
 */
#include "testsupport/conference_writer.h"

#include "testsupport/file_bytes.h"

namespace testsupport {

namespace {

// Text cut to the width and padded with NULs.
void PutText(std::string& record, int offset, int width, const std::string& text) {
  for (size_t i = 0; i < size_t(width); ++i)
    record[size_t(offset) + i] = i < text.size() ? text[i] : '\0';
}

}  // namespace

void WriteConferenceFile(const std::string& hostPath, const std::vector<ConferencePlan>& plans,
                         uint16_t recordSize) {
  std::string bytes;
  // Low byte first: 548 is 0x0224 and is stored as 24 02.
  bytes += char(recordSize & 0xFF);  // CONF_SIZE_BYTES
  bytes += char(recordSize >> 8);
  for (const ConferencePlan& plan : plans) {
    // Fields are laid out in the first 548 bytes; a smaller record size
    // (a damaged file) keeps only its first recordSize bytes.
    std::string record(recordSize < CONF_RECORD_MIN ? CONF_RECORD_MIN : recordSize, '\0');
    if (!plan.absent) {
      PutText(record, CONF_NAME, CONF_NAME_LENGTH, plan.name);
      record[CONF_PUBLIC] = plan.isPublic ? 1 : 0;
      record[CONF_FORCE_PRIVATE] = plan.forcePrivate ? 1 : 0;
      record[CONF_ECHO] = plan.echoMail ? 1 : 0;
      // Low byte first as well, in two's complement: a level of -2 becomes FE FF.
      record[CONF_SECURITY] = char(uint16_t(plan.requiredSecurity) & 0xFF);
      record[CONF_SECURITY + 1] = char(uint16_t(plan.requiredSecurity) >> 8);
      PutText(record, CONF_MESSAGE_BASE, CONF_MESSAGE_BASE_LENGTH, plan.messageBase);
      PutText(record, CONF_NEWS, CONF_NEWS_LENGTH, plan.newsFile);
      PutText(record, CONF_UPLOAD_DIR, CONF_UPLOAD_DIR_LENGTH, plan.uploadDir);
      PutText(record, CONF_BULLETIN_LIST, CONF_BULLETIN_LIST_LENGTH, plan.bulletinList);
      PutText(record, CONF_DIR_LIST, CONF_DIR_LIST_LENGTH, plan.dirList);
    }
    // Cut only after the fields are in: PutText indexes the record unchecked and needs its full
    // CONF_RECORD_MIN bytes.
    record.resize(recordSize);
    bytes += record;
  }
  WriteFileBytes(hostPath, bytes);
}

void WritePcboardDat(const std::string& hostPath, const PcboardDat& plan) {
  std::string bytes;
  // Lines past lineCount are left out even when the plan names them: a count of 100 drops both
  // colour lines.
  for (int line = 1; line <= plan.lineCount; ++line) {
    std::string text;
    switch (line) {
      case 2:
        text = plan.sysopName;
        break;
      case 30:
        text = plan.callerLogPath;
        break;
      case 31:
        text = plan.conferenceFileBase;
        break;
      case 36:
        text = plan.welcomeFile;
        break;
      case 47:
        text = plan.goodbyeFile;
        break;
      case 94:
        text = plan.boardName;
        break;
      case 110:
        text = plan.colourParamB;
        break;
      case 111:
        text = plan.colourParamA;
        break;
      default:
        text = "filler line " + std::to_string(line);
        break;
    }
    bytes += text + "\r\n";
  }
  WriteFileBytes(hostPath, bytes);
}

}  // namespace testsupport
