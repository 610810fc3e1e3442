// Fuzz target: a damaged KORVEX.DUP met by an upload: replies checked and
// recorded one after the other (the entry before the post, its mark once
// the post counts), then the file opened afresh as the next upload opens
// it. A damaged history never refuses a reply, and a reply just recorded is
// known, to this upload and to the next.
#include <cstdint>
#include <string>
#include <vector>

#include "doorfiles/reply_history.h"
#include "fuzz/fuzz_support.h"
#include "testsupport/fake_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::SplitInput(data, size, 2);
  const std::string path = fuzz::PutFile(REPLY_HISTORY_FILE_NAME, parts[1]);
  testsupport::FakeClock clock;
  // The replies: one per 16 bytes of the first part (at most 64).
  std::vector<ReplyFingerprint> replies;
  for (size_t at = 0; at < parts[0].size() && replies.size() < 64; at += 16)
    replies.push_back(
        FingerprintBytes(std::to_string(at) + ":" + std::string(parts[0].substr(at, 16))));

  ReplyHistory history;
  fuzz::Check(history.Open(path, "JOHN DOE", true, clock));
  std::vector<ReplyFingerprint> recorded;
  for (const ReplyFingerprint& reply : replies) {
    ReplyHistory::Hold hold(history);
    fuzz::Check(hold.held());
    if (history.Contains(hold, reply)) continue;
    const size_t entry = history.Posting(hold, reply, 0, int32_t(recorded.size() + 1), 0);
    fuzz::Check(entry != SIZE_MAX);
    history.Posted(hold, entry);
    fuzz::Check(history.Contains(hold, reply));
    recorded.push_back(reply);
  }
  // The replies this upload recorded (one the file already held may be an
  // entry of a packet that compaction drops).
  ReplyHistory next;
  fuzz::Check(next.Open(path, "JOHN DOE", true, clock));
  ReplyHistory::Hold hold(next);
  for (const ReplyFingerprint& reply : recorded) fuzz::Check(next.Contains(hold, reply));
  return 0;
}
