// Reply files for the tests, written from the layout table.
#include "testsupport/reply_packet_writer.h"

#include <cstdlib>

namespace testsupport {

namespace {

// Cuts text longer than `width` and fills shorter text with blanks, so a field never spills into
// its neighbour. The block must already reach `at + width`, as nothing here grows it.
void Put(std::string& block, size_t at, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) block[at + i] = i < text.size() ? text[i] : ' ';
}

// A single quote cannot stand inside a single-quoted shell word, so each one closes the word, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Rounds up to whole 128-byte blocks: 1 byte gives 128, 128 stays 128, 129 gives 256, and an empty
// text gets no block.
std::string PaddedText(const std::string& text) {
  std::string padded = text;
  padded.resize((text.size() + 127) / 128 * 128, ' ');
  return padded;
}

}  // namespace

std::string ReplyHeaderBlock(const ReplyPlan& r) {
  std::string block(128, ' ');
  block[0] = r.status;
  Put(block, 1, 7, r.conferenceField.empty() ? std::to_string(r.conference) : r.conferenceField);
  Put(block, 8, 8, r.date);
  Put(block, 16, 5, r.time);
  Put(block, 21, 25, r.toName);
  Put(block, 46, 25, r.fromName);
  Put(block, 71, 25, r.subject);
  Put(block, 96, 12, r.password);
  Put(block, 108, 8, std::to_string(r.reference));
  // The count includes the header itself: 200 bytes of text pad to 256, so the field says 3.
  const size_t blocks = PaddedText(r.text).size() / 128 + 1;
  Put(block, 116, 6, r.blocksField.empty() ? std::to_string(blocks) : r.blocksField);
  block[122] = char(r.activeFlag);
  block[123] = 0;
  block[124] = 0;
  block[127] = r.echoMark;
  return block;
}

std::string ReplyFileBytes(const std::string& bbsid, const std::vector<ReplyPlan>& replies) {
  std::string bytes(128, ' ');
  Put(bytes, 0, 8, bbsid);
  for (const ReplyPlan& r : replies) bytes += ReplyHeaderBlock(r) + PaddedText(r.text);
  return bytes;
}

bool ZipFiles(const std::string& archive, const std::string& dir,
              const std::vector<std::string>& names) {
  // The names are looked up after the cd, and so is a relative `archive`.
  std::string command = "cd " + ShellQuote(dir) + " && zip -q -j " + ShellQuote(archive);
  for (const std::string& name : names) command += " " + ShellQuote(name);
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace testsupport
