// Reply insertion: one reply after another mapped, checked and posted.
#include "door/replies/reply_insertion.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "door/bbsdata/board_config.h"
#include "door/bbsdata/message_base.h"
#include "door/bbsdata/message_writer.h"
#include "door/replies/control_message.h"
#include "door/replies/reply_file.h"
#include "door/replies/reply_header.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/session_context.h"
#include "door/session/watchdog.h"
#include "door/settings/door_user.h"
#include "door/settings/reply_history.h"
#include "door/terminal/output.h"
#include "platform/bytes.h"
#include "platform/paths.h"

namespace {

// Replies posted as one batch, under one hold of the history and of the
// base's writers' lock: their history entries, blocks, index entries and
// base header are written once for the batch. The batch is bounded in
// replies, bytes and time, so other nodes wait a few milliseconds at most
// and the caller sees the lines soon.
constexpr size_t BATCH_REPLIES = 256;
constexpr size_t BATCH_BYTES = 1 << 20;
constexpr auto BATCH_TIME = std::chrono::milliseconds(100);

// A reply waiting in the batch, mapped and fingerprinted.
struct PendingReply {
  MessageHeader header{};
  std::string text;
  ReplyFingerprint fingerprint{};
  std::string line;  // its line on the screen
  bool duplicate = false;
  int32_t number = 0;  // posted as, 0 when not posted
};

struct Insertion {
  ReplyFileReader reader;
  ReplyRecord reply;
  ReplyHistory history;
  int16_t openConference = -1;    // the conference whose base is open for posting
  int16_t loadedConference = -1;  // whose record is loaded (-1: load it again)
  int posted = 0;
  std::vector<PendingReply> batch;
  size_t batchBytes = 0;
  std::chrono::steady_clock::time_point batchStart;
};

// KORVEX.DUP beside KORVEX.USR.
std::string ReplyHistoryPath(const Door& door) {
  return door.config.user + REPLY_HISTORY_FILE_NAME;
}

// Loads the reply's conference (unless it is the one loaded for the reply
// before) and builds its message header.
void MapReply(Door& door, Insertion& in, const QwkReplyHeader& reply) {
  if (in.loadedConference != reply.conference || reply.conference < 0) {
    LoadConference(door.conference, door.lastRead, reply.conference, door.errorPolicy);
    in.loadedConference = reply.conference;
  }
  ReplyMapping mapping;
  mapping.conference = &door.conference.current;
  mapping.optionFlags = door.user.settings.optionFlags;
  mapping.callerName = door.session.callerName;
  mapping.date = door.clock->Date();
  mapping.time = door.clock->Time();
  door.base.newHeader = MapReplyHeader(reply, mapping);
}

bool MayPostHere(Door& door) {
  return door.conference.current.present == 'X' &&
         IsConferenceAvailable(door.conference.current, RightsOf(door.session));
}

// "  " + name (14 characters) + "  " + to + "  " + subject.
std::string ReplyLine(Door& door) {
  const MessageHeader& h = door.base.newHeader;
  return "  " + door.conference.current.name + "  " + std::string(Text(h.toName)) + "  " +
         std::string(Text(h.subject));
}

// The fingerprint of a reply: the caller, the conference it is posted in,
// every byte of its header but the status, conference and blocks fields (a
// re-sent packet repeats them all, the reply's own date and time and the
// number it answers among them), and its text.
ReplyFingerprint Fingerprint(Door& door, const ReplyRecord& reply) {
  std::string bytes;
  auto field = [&](std::string_view f) {
    bytes += std::to_string(f.size()) + ":";
    bytes.append(f);
  };
  const auto* block = reinterpret_cast<const char*>(reply.block.data());
  field(platform::TrimTrailingBlanks(door.session.callerName));
  field(std::to_string(door.conference.current.number));
  constexpr int AFTER_CONFERENCE = RH_CONFERENCE + RH_CONFERENCE_WIDTH;
  constexpr int AFTER_BLOCKS = RH_BLOCKS + RH_BLOCKS_WIDTH;
  field(std::string_view(block + AFTER_CONFERENCE, RH_BLOCKS - AFTER_CONFERENCE));
  field(std::string_view(block + AFTER_BLOCKS, QWK_BLOCK - AFTER_BLOCKS));
  field(reply.text);
  return FingerprintBytes(bytes);
}

bool BaseOpenForPosting(const Door& door, const Insertion& in) {
  return in.openConference == door.conference.current.number && door.base.messages.IsOpen();
}

bool OpenBaseForPosting(Door& door, Insertion& in) {
  if (BaseOpenForPosting(door, in)) return true;
  in.openConference = -1;
  if (!OpenMessageBase(door)) return false;
  in.openConference = door.conference.current.number;
  return true;
}

std::string MessageLeftLine(Door& door, int32_t number) {
  const CurrentConference& cur = door.conference.current;
  std::string line = "      Message Left: " + platform::TrimTrailingBlanks(cur.name);
  if (cur.number > 0) line += " (" + std::to_string(cur.number) + ")";
  return line + " #" + std::to_string(number) + " thru Korvex";
}

// Asks the base about the posts of this conference that an earlier upload
// recorded as about to be written and never saw counted (it was killed or
// ended on a write error), before anything else is posted there.
void SettleUnsettledPosts(Door& door, Insertion& in, const ReplyHistory::Hold& hold) {
  std::vector<UnsettledPost> unsettled = in.history.Unsettled(hold, door.conference.current.number);
  if (unsettled.empty() || !OpenBaseForPosting(door, in)) return;
  for (const UnsettledPost& post : unsettled)
    in.history.Settle(hold, post, HoldsPostedMessage(door, post.number, post.check));
}

// Under one hold of the history: the batch's duplicates found (a reply
// posted before, or one the batch already holds while the history records
// posts), the others posted in one AppendMessages, their entries written
// before their first byte and marked once the base header counts them.
// False when the conference has no base to post into.
bool PostBatch(Door& door, Insertion& in, std::vector<PendingReply>& batch) {
  const int16_t conference = door.conference.current.number;
  ReplyHistory::Hold hold(in.history);
  SettleUnsettledPosts(door, in, hold);
  std::set<ReplyFingerprint> inBatch;
  std::vector<NewMessage> messages;
  std::vector<PendingReply*> posts;
  for (PendingReply& reply : batch) {
    reply.duplicate = in.history.Contains(hold, reply.fingerprint) ||
                      (in.history.Recording(hold) && !inBatch.insert(reply.fingerprint).second);
    if (reply.duplicate) continue;
    NewMessage message;
    message.header = reply.header;
    message.text = reply.text;
    messages.push_back(message);
    posts.push_back(&reply);
  }
  if (messages.empty()) return true;
  if (!OpenBaseForPosting(door, in)) return false;
  size_t first = SIZE_MAX;
  PostSteps steps;
  steps.numbered = [&](const std::vector<NewMessage>& numbered) {
    std::vector<PostingEntry> entries;
    for (size_t i = 0; i < numbered.size(); ++i)
      entries.push_back({posts[i]->fingerprint, numbered[i].number, numbered[i].check});
    first = in.history.Posting(hold, conference, entries);
  };
  steps.posted = [&] {
    if (first != SIZE_MAX) in.history.Posted(hold, first, messages.size());
  };
  AppendMessages(door, messages, steps);
  for (size_t i = 0; i < messages.size(); ++i) posts[i]->number = messages[i].number;
  return true;
}

// Posts the gathered replies, then shows their lines (gathered into one
// write), logs and counts them.
void CommitBatch(Door& door, Insertion& in) {
  if (in.batch.empty()) return;
  std::vector<PendingReply> batch = std::move(in.batch);
  in.batch.clear();
  in.batchBytes = 0;
  const bool posted = PostBatch(door, in, batch);
  {
    GatheredOutput gathered(door.terminal);
    for (const PendingReply& reply : batch) {
      if (reply.duplicate) {
        Print(door, reply.line + "  (duplicate, not posted)");
        continue;
      }
      Print(door, reply.line);
      if (!posted)
        Print(door, "@X0C  That conference's message base is missing; the reply was not posted.");
    }
  }
  userfile::UserSettings& settings = door.user.settings;
  for (const PendingReply& reply : batch) {
    if (reply.duplicate) {
      LogLine(door, "      Duplicate reply not posted: " +
                        platform::TrimTrailingBlanks(door.conference.current.name));
      continue;
    }
    if (!posted) continue;
    LogLine(door, MessageLeftLine(door, reply.number));
    settings.messagesUploaded = int16_t(settings.messagesUploaded + 1);
    in.posted += 1;
    if (settings.optionFlags & userfile::OPT_NET_STATUS) {
      // The caller's next packet starts after the posted reply.
      door.conference.current.lastRead = reply.number;
      StoreLastRead(door.conference.current, door.lastRead);
      door.session.usersSysChanged = true;
    }
    userfile::CountUpload(settings, door.conference.current.number);
  }
}

// Adds the mapped reply to the batch, after posting the batch when the
// reply would take it past its bytes. The first reply into a base not yet
// open is posted alone, so a missing base is met reply by reply.
void GatherReply(Door& door, Insertion& in) {
  const size_t bytes = MESSAGE_BLOCK + in.reply.text.size();
  if (!in.batch.empty() && in.batchBytes + bytes > BATCH_BYTES) CommitBatch(door, in);
  if (in.batch.empty()) in.batchStart = std::chrono::steady_clock::now();
  PendingReply& reply = in.batch.emplace_back();
  reply.header = door.base.newHeader;
  reply.fingerprint = Fingerprint(door, in.reply);
  reply.line = ReplyLine(door);
  reply.text = std::move(in.reply.text);
  in.batchBytes += bytes;
  if (!BaseOpenForPosting(door, in) || in.batch.size() >= BATCH_REPLIES ||
      std::chrono::steady_clock::now() - in.batchStart >= BATCH_TIME)
    CommitBatch(door, in);
}

void ReportDamagedReply(Door& door, int ordinal) {
  Print(door, "@X0C  Reply " + std::to_string(ordinal) +
                  " of the packet is damaged; it and the replies after it were not posted.");
  LogLine(door, "      Damaged reply #" + std::to_string(ordinal) + " in packet, rest skipped");
}

void ShowTotals(Door& door, int posted) {
  Print(door, "\r\n  " + NumberWithBlank(posted) + " Message;");
  if (posted > 1) Print(door, "s;");
  Print(door, " Uploaded");
  LogLine(door, "      Inserted Total of" + NumberWithBlank(posted) + " Messages");
}

}  // namespace

void CountReplyPacket(Door& door) {
  userfile::UserSettings& settings = door.user.settings;
  settings.packetsUploaded = int16_t(settings.packetsUploaded + 1);
  const int16_t credit = door.config.ulCredit;
  if (credit != 0 && settings.packetsUploaded % credit == 0) {
    int16_t& uploads = door.session.usersRecord.uploadCount;
    uploads = int16_t(uploads + 1);
    door.session.usersSysChanged = true;
  }
}

void InsertReplies(Door& door, platform::DosFile& replyFile) {
  CountReplyPacket(door);
  Insertion in;
  in.reader.file = &replyFile;
  in.reader.size = replyFile.Size();
  in.history.Open(ReplyHistoryPath(door), door.session.callerName, door.config.multinode,
                  *door.clock);
  Print(door, door.catalogue.Entry(TXT_POSTING_REPLIES));
  for (;;) {
    const ReplyRead read = ReadNextReply(in.reader, in.reply);
    if (read == ReplyRead::End) break;
    if (read == ReplyRead::Damaged) {
      CommitBatch(door, in);
      ReportDamagedReply(door, in.reader.ordinal);
      break;
    }
    // A batch holds replies into one conference only.
    if (!in.batch.empty() && in.reply.header.conference != door.conference.current.number)
      CommitBatch(door, in);
    MapReply(door, in, in.reply.header);
    if (IsControlAddress(Text(door.base.newHeader.toName))) {
      // What came before is posted first; the command may change the
      // conference's record and pointer and the caller's options.
      CommitBatch(door, in);
      HandleControlMessage(door, in.openConference);
      in.loadedConference = -1;
      continue;
    }
    if (!MayPostHere(door)) continue;
    GatherReply(door, in);
  }
  CommitBatch(door, in);
  replyFile.Close();
  CloseMessageBase(door.base);
  SaveLastReadTable(door);
  ShowTotals(door, in.posted);
  SaveUserSettings(door.user, door.config, DataAccessOf(door));
  Print(door, "\r\n ");
}
