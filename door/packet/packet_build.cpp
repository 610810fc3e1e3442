// The download command: the scan of the caller's conferences, the summary
// and the caller's go-ahead.
#include "door/packet/packet_build.h"

#include "boardfiles/board_config.h"
#include "door/packet/packet_extras.h"
#include "door/packet/packet_send.h"
#include "door/replies/protocol.h"
#include "door/session/config.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/watchdog.h"
#include "platform/paths.h"

namespace {

std::string RightAligned(long value, size_t width) {
  std::string text = std::to_string(value);
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string ProtocolShown(Door& door) {
  return door.session.localSession ? "-Local-" : door.protocol.protocolName;
}

void ShowHeader(Door& door) {
  const MessageCatalogue& c = door.catalogue;
  const SessionContext& s = door.session;
  const userfile::UserSettings& u = door.user.settings;
  Print(door, "\r\n@X0E        User: " + u.userName +
                  "   Messages per Conf: " + std::to_string(s.perConferenceLimit));
  Print(door, "Last date on: " + u.lastDate + c.Entry(TXT_SCAN_PER_PACKET) +
                  std::to_string(s.perPacketLimit));
  Print(door, "Last time on: " + u.lastTime + c.Entry(TXT_SCAN_PROTOCOL) + ProtocolShown(door));
  Print(door, c.Entry(TXT_SCAN_RULE));
  Print(door, u.optionFlags & userfile::OPT_NET_STATUS ? c.Entry(TXT_SCAN_NET_STATUS_ON) : "");
  Print(door, c.Entry(TXT_SCAN_TABLE_HEADING));
  Print(door, c.Entry(TXT_SCAN_TABLE_RULE));
  Print(door, c.Entry(TXT_SCAN_TABLE_START));
}

constexpr uint8_t CTRL_K = 11;

// What the caller sees of a conference's scan: its numbers on the line,
// log lines for what was left out, and the abort key.
class ScanShown final : public ScanEvents {
 public:
  explicit ScanShown(Door& door) : door_(door) {}
  void BaseFileMissing(const std::string& path) override {
    LogLine(door_, "      Message base file missing: " + path);
  }
  void NoBase() override { Print(door_, std::string(25, ' ') + ";"); }
  void BaseNumbers(int32_t highMessage, int32_t lastRead) override {
    Print(door_, RightAligned(highMessage, 7) + "   ;");
    Print(door_, RightAligned(lastRead, 7) + std::string(8, ' ') + ";");
  }
  // Ctrl-K from the local keyboard or the caller.
  bool AbortRequested() override {
    HandleEvents(door_);
    bool abort = false;
    platform::Key key;
    if (door_.terminal.console.KeyWaiting() && door_.terminal.console.ReadKey(key) &&
        !key.extended && (key.ch & 0xFF) == CTRL_K)
      abort = true;
    if (door_.session.remoteSession && BytesWaiting(door_.terminal) &&
        ReadByte(door_.terminal) == CTRL_K)
      abort = true;
    return abort;
  }
  void NumberTooLarge(int64_t m, int conference) override {
    LogLine(door_, "      Message " + std::to_string(m) + " of conf " + std::to_string(conference) +
                       ": number too large");
  }

 private:
  Door& door_;
};

// The caller's rules for the current conference.
SelectionRules RulesOf(Door& door) {
  const SessionContext& s = door.session;
  const int n = door.conference.current.number;
  return SelectionRules{door.user.settings,
                        door.user.exclusions,
                        s.callerName,
                        SelectionMode(door.user.conferenceMap, door.config.yoursOnly, n),
                        ConferenceBit(s.confBits4, n) || s.userRecordNumber == 1,
                        s.perConferenceLimit,
                        s.perPacketLimit,
                        door.config.colorize != "NO"};
}

// Scans the current conference into the packet, its numbers shown on the
// caller's line.
ConferenceScanResult ScanCurrentConference(Door& door, PacketBuild& build) {
  ScanShown shown(door);
  const platform::DataAccess access = DataAccessOf(door);
  ConferenceScanResult result = ScanConference(door.conference.current, door.base, RulesOf(door),
                                               build, door.lastRead, access, shown);
  if (result.lastReadStored) door.session.usersSysChanged = true;
  return result;
}

// The local screen's output gathered while the scan runs: its short lines
// go out together each time the keyboard is looked at.
struct GatheredScreen {
  explicit GatheredScreen(platform::Console& c) : console(c) { console.Gather(true); }
  ~GatheredScreen() { console.Gather(false); }
  platform::Console& console;
};

// Each selected conference the caller may read, in ascending number, with
// its line of counts. The abort key ends the walk after the current line.
void ScanConferences(Door& door, PacketBuild& build) {
  GatheredScreen gathered(door.terminal.console);
  ConferenceWalk walk(door.conference);
  const int highest = std::min<int>(door.user.maxConference, MAX_CONFERENCE_NUMBER);
  for (int n = 0; n <= highest; ++n) {
    const auto& map = door.user.conferenceMap;
    uint8_t byte = size_t(n) < map.size() ? uint8_t(map[size_t(n)] % 8) : uint8_t(0);
    if (byte == 0) continue;
    LoadConference(door.conference, door.lastRead, int16_t(n), door.errorPolicy);
    if (door.conference.current.present != 'X' ||
        !IsConferenceAvailable(door.conference.current, RightsOf(door.session)))
      continue;
    uint8_t mode = door.config.yoursOnly ? byte : userfile::MODE_EVERY_MESSAGE;
    const char* mark = mode == userfile::MODE_TO_CALLER          ? "Y"
                       : mode == userfile::MODE_TO_CALLER_OR_ALL ? "A"
                                                                 : " ";
    Print(door, std::string(mark) + "  " + RightAligned(n, 4) + "  " +
                    door.conference.current.name.substr(0, 14) + ";");
    const ConferenceScanResult scanned = ScanCurrentConference(door, build);
    Print(door, RightAligned(scanned.personal, 3) + std::string(10, ' ') +
                    RightAligned(scanned.taken, 3));
    if (build.abort) {
      Print(door, "\r\n" + door.catalogue.Entry(TXT_SCAN_STOPPED) + "\r\n");
      break;
    }
  }
}

// Closes the message files; PERSONAL.NDX goes into the packet when it holds
// a record and indexes are wanted, else it is never made. Every index file
// is written before the scan is over.
void EndOfScan(Door& door, PacketBuild& build) {
  QwkPacketFiles& files = build.files;
  RunWithRetry(door, [&] {
    if (door.user.settings.optionFlags & userfile::OPT_NET_STATUS) {
      std::string end(255, '\xFF');
      end.push_back('\0');
      files.messages.Append(end);
    }
    files.messages.Close();
  });
  EndPacketIndex(files, files.personal, build.include,
                 door.user.settings.optionFlags2 & userfile::OPT2_PERSONAL_INDEX);
  RunWithRetry(door, [&] { files.indexWriter.Finish(); });
  CloseMessageBase(door.base);
  WriteMarkerFile(door, build);
}

void ShowSummary(Door& door, const PacketBuild& build) {
  const MessageCatalogue& c = door.catalogue;
  const userfile::UserSettings& u = door.user.settings;
  Print(door, "\r\n" + c.Entry(TXT_SUMMARY_PACKED) + NumberWithBlank(build.taken));
  Print(door, c.Entry(TXT_SUMMARY_PERSONAL) + NumberWithBlank(build.personal));
  if (u.exclusionCount > 0)
    Print(door, c.Entry(TXT_SUMMARY_EXCLUDED) + NumberWithBlank(build.leftOut));
  if (u.optionFlags & userfile::OPT_BULLETINS)
    Print(door, c.Entry(TXT_SUMMARY_BULLETINS) + NumberWithBlank(build.bulletins));
  if (u.optionFlags & userfile::OPT_NEW_FILES)
    Print(door, c.Entry(TXT_SUMMARY_NEW_FILES) + NumberWithBlank(build.newFiles));
  Print(door, c.Entry(TXT_SEND_QUESTION));
}

}  // namespace

namespace {

// Marks the download as under way for as long as it runs (see LogOff).
struct DownloadUnderWay {
  explicit DownloadUnderWay(Door& d) : door(d) { door.watchdog.downloadUnderWay = true; }
  ~DownloadUnderWay() { door.watchdog.downloadUnderWay = false; }
  Door& door;
};

}  // namespace

void BuildPacket(Door& door) {
  DownloadUnderWay underWay(door);
  door.workDirEmptying.Wait();  // the last packet's files are gone
  PacketBuild build;
  if (door.protocol.protocolName == NO_PROTOCOL && !door.session.localSession) SelectProtocol(door);
  const bool netStatus = door.user.settings.optionFlags & userfile::OPT_NET_STATUS;
  const std::string& work = door.workDir.full;
  RunWithRetry(door, [&] {
    StartMessageFile(
        build.files, work,
        door.catalogue.Entry(netStatus ? TXT_PACKET_TITLE_NET_STATUS : TXT_PACKET_TITLE));
  });
  ShowHeader(door);
  RunWithRetry(door, [&] {
    build.include.Create(work + "INCLUDE.FLS");
    build.include.Add(work + "MESSAGES.DAT");
  });

  ScanConferences(door, build);
  EndOfScan(door, build);
  if (build.taken == 0) {
    Print(door, "\r\n" + door.catalogue.Entry(TXT_NO_NEW_MESSAGES) + "\r\n");
    build.include.Close();
    PrepareWorkDir(door);
    return;
  }

  const userfile::UserSettings& u = door.user.settings;
  if (!door.config.bulletinsOff && (u.optionFlags & userfile::OPT_BULLETINS))
    build.bulletins = AddBulletins(door, build);
  LoadConference(door.conference, door.lastRead, 0, door.errorPolicy);
  if (!door.config.filesOff && (u.optionFlags & userfile::OPT_NEW_FILES))
    build.newFiles = AddNewFilesList(door, build);
  ShowSummary(door, build);

  std::string answer;
  int16_t length = 1;
  InputLine(door, answer, length);
  if (length == -1) {
    KeyboardTimeoutPath(door);
    return;
  }
  build.logOffAfter = answer == "G";
  Print(door, "");
  if (answer == "N") {
    build.include.Close();
    Print(door, door.catalogue.Entry(TXT_DOWNLOAD_CANCELLED) + "\r\n");
    ReloadLastReadTable(door);
    PrepareWorkDir(door);
    return;
  }
  CompressAndSendPacket(door, build);
}
