// Reply insertion: one reply after another mapped, checked and posted.
#include "door/replies/reply_insertion.h"

#include <cstdint>
#include <memory>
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

// Replies checked and posted under one hold of the history before other
// nodes get their turn: fewer hand-overs of the lock between busy nodes,
// and a wait of a few milliseconds at most for the others.
constexpr int REPLIES_PER_HOLD = 32;

struct Insertion {
  ReplyFileReader reader;
  ReplyRecord reply;
  ReplyHistory history;
  std::unique_ptr<ReplyHistory::Hold> hold;
  int heldFor = 0;              // replies under the current hold
  int16_t openConference = -1;  // the conference whose base is open for posting
  int posted = 0;
};

// The hold for the next reply: the current one, or a new one once it has
// served its replies (or was not had).
const ReplyHistory::Hold& HoldForReply(Insertion& in) {
  if (!in.hold || !in.hold->held() || in.heldFor >= REPLIES_PER_HOLD) {
    in.hold.reset();
    in.hold = std::make_unique<ReplyHistory::Hold>(in.history);
    in.heldFor = 0;
  }
  in.heldFor += 1;
  return *in.hold;
}

// KORVEX.DUP beside KORVEX.USR.
std::string ReplyHistoryPath(const Door& door) {
  return door.config.user + REPLY_HISTORY_FILE_NAME;
}

// Loads the reply's conference and builds its message header.
void MapReply(Door& door, const QwkReplyHeader& reply) {
  LoadConference(door, reply.conference);
  ReplyMapping mapping;
  mapping.conference = &door.conference.current;
  mapping.optionFlags = door.user.settings.optionFlags;
  mapping.callerName = door.session.callerName;
  mapping.date = door.clock->Date();
  mapping.time = door.clock->Time();
  door.base.newHeader = MapReplyHeader(reply, mapping);
}

bool MayPostHere(Door& door) {
  return door.conference.current.present == 'X' && IsConferenceAvailable(door);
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

bool OpenBaseForPosting(Door& door, Insertion& in) {
  const int16_t number = door.conference.current.number;
  if (in.openConference == number && door.base.messages.IsOpen()) return true;
  in.openConference = -1;
  if (!OpenMessageBase(door)) return false;
  in.openConference = number;
  return true;
}

std::string MessageLeftLine(Door& door) {
  const CurrentConference& cur = door.conference.current;
  std::string line = "      Message Left: " + platform::TrimTrailingBlanks(cur.name);
  if (cur.number > 0) line += " (" + std::to_string(cur.number) + ")";
  return line + " #" + std::to_string(door.base.highMessage) + " thru Korvex";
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

void PostReply(Door& door, Insertion& in) {
  const ReplyHistory::Hold& hold = HoldForReply(in);
  const ReplyFingerprint fingerprint = Fingerprint(door, in.reply);
  SettleUnsettledPosts(door, in, hold);
  if (in.history.Contains(hold, fingerprint)) {
    Print(door, ReplyLine(door) + "  (duplicate, not posted)");
    LogLine(door, "      Duplicate reply not posted: " +
                      platform::TrimTrailingBlanks(door.conference.current.name));
    return;
  }
  Print(door, ReplyLine(door));
  if (!OpenBaseForPosting(door, in)) {
    Print(door, "@X0C  That conference's message base is missing; the reply was not posted.");
    return;
  }
  door.base.newText = in.reply.text;
  // The history learns the post, with its number, before its first byte is
  // written, and that it is counted before the replied mark.
  size_t entry = SIZE_MAX;
  PostSteps steps;
  steps.numbered = [&](int32_t number, const MessageHeader& header, std::string_view text) {
    entry = in.history.Posting(hold, fingerprint, door.conference.current.number, number,
                               PostedMessageCheck(header, text));
  };
  steps.posted = [&] { in.history.Posted(hold, entry); };
  AppendMessage(door, steps);
  LogLine(door, MessageLeftLine(door));
  userfile::UserSettings& settings = door.user.settings;
  settings.messagesUploaded = int16_t(settings.messagesUploaded + 1);
  in.posted += 1;
  if (settings.optionFlags & userfile::OPT_NET_STATUS) {
    // The caller's next packet starts after the posted reply.
    door.conference.current.lastRead = door.base.highMessage;
    StoreLastRead(door);
    door.session.usersSysChanged = true;
  }
  userfile::CountUpload(settings, door.conference.current.number);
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
      ReportDamagedReply(door, in.reader.ordinal);
      break;
    }
    MapReply(door, in.reply.header);
    if (HandleControlMessage(door, in.openConference)) continue;
    if (!MayPostHere(door)) continue;
    PostReply(door, in);
  }
  in.hold.reset();
  replyFile.Close();
  CloseMessageBase(door);
  SaveLastReadTable(door);
  ShowTotals(door, in.posted);
  SaveUserSettings(door);
  Print(door, "\r\n ");
}
