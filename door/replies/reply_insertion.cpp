// Reply insertion: one reply after another mapped, checked and posted.
#include "door/replies/reply_insertion.h"

#include <string>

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

struct Insertion {
  ReplyFileReader reader;
  ReplyRecord reply;
  ReplyHistory history;
  int16_t openConference = -1;  // the conference whose base is open for posting
  int posted = 0;
};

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
  return "  " + door.conference.current.name + "  " + HeaderText(h, MH_TO_NAME, 25) + "  " +
         HeaderText(h, MH_SUBJECT, 25);
}

ReplyFingerprint Fingerprint(Door& door, const std::string& text) {
  const MessageHeader& h = door.base.newHeader;
  return FingerprintReply(door.session.callerName, door.conference.current.number,
                          HeaderText(h, MH_TO_NAME, 25), HeaderText(h, MH_SUBJECT, 25), text);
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

void PostReply(Door& door, Insertion& in) {
  ReplyHistory::Hold hold(in.history);
  const ReplyFingerprint fingerprint = Fingerprint(door, in.reply.text);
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
  AppendMessage(door);
  in.history.Record(hold, fingerprint);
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
  in.history.Open(ReplyHistoryPath(door), *door.clock);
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
  replyFile.Close();
  CloseMessageBase(door);
  SaveLastReadTable(door);
  ShowTotals(door, in.posted);
  SaveUserSettings(door);
  Print(door, "\r\n ");
}
