// PROTOCOL.KX look-up, the selection dialogue and the batch commands.
#include "door/replies/protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <thread>

#include "door/session/door.h"
#include "door/session/watchdog_fixture.h"
#include "platform/process.h"

namespace {

using watchdog_test::SessionFixture;

// Each line stands for one rule: a repeated selector, leading blanks, a line without a comma,
// empty and blank lines, a small-letter selector, a selector that is neither letter nor digit, and
// a name that itself holds a comma and outer blanks.
const char* const SAMPLE_KX =
    "Z,Zmodem (batch)\r\n"
    "Z,Second Zmodem\r\n"
    "  X,Xmodem\r\n"
    "Q\r\n"
    "\r\n"
    "   \r\n"
    "y,small y\r\n"
    "/,Slash\r\n"
    "K, Kermit, slow \r\n";

// Sets up both files the dialogue reads: the catalogue and the menu text shown before the prompt.
struct ProtocolFixture : SessionFixture {
  explicit ProtocolFixture(const std::string& kx = SAMPLE_KX) {
    WriteFile("PROTOCOL.KX", kx);
    WriteFile("PROTOCOL.LST", "LIST-TEXT\r\n");
  }
  // Sets the stored letter and the session's protocol name together. The dialogue tests call this
  // first, because SelectProtocol prints the name in use without looking it up itself.
  std::string Lookup(char letter) {
    door().user.settings.protocolLetter = letter;
    LookUpProtocolName(door());
    return door().protocol.protocolName;
  }
};

// The look-up ignores the case of a line's selector, so 'Y' finds "y,small y". The dialogue is
// stricter and refuses that same line.
TEST(LookUpProtocolName, FirstMatchingLineNamesTheProtocol) {
  struct Case {
    char letter;
    const char* name;
  } cases[] = {
      {'Z', "Zmodem (batch)"},  // the first of two Z lines
      {'X', "Xmodem"},          // leading blanks skipped
      {'Q', "Q"},               // no comma: the whole line
      {'Y', "small y"},         // a line's small letter names a stored capital
      {'K', " Kermit, slow "},  // after the first comma, untrimmed
      {'M', "NONE!"},           // no longer listed
      {' ', "NONE!"},           // no letter stored
      {'/', "NONE!"},           // not a letter or digit: never a protocol
  };
  ProtocolFixture f;
  for (const Case& c : cases) EXPECT_EQ(f.Lookup(c.letter), c.name) << c.letter;
}

// The plain session fixture writes no PROTOCOL.KX, so the look-up ends the door with exit code 1
// instead of returning.
TEST(LookUpProtocolName, MissingCatalogueIsAFileError) {
  SessionFixture f;
  EXPECT_EQ(f.h.RunUntilExit([&] { LookUpProtocolName(f.door()); }), 1);
  EXPECT_NE(f.h.TakeCaller().find("Fatal Error  53 - Returning to board"), std::string::npos);
}

// stored is the letter before the dialogue and letterAfter the one expected after it; they are
// equal in the rows where the answer is refused.
struct SelectCase {
  const char* name;
  char stored;
  std::string typed;
  char letterAfter;
  std::vector<std::string> shown;     // in this order
  std::vector<std::string> notShown;  // anywhere
};

// The caller's own key is echoed as typed, but the answer is compared and stored as a capital: "z"
// is shown and 'Z' is kept. A refused answer leaves both the letter and the name as they were,
// even when that name is "NONE!".
TEST(SelectProtocol, MenuAnswerRules) {
  const SelectCase cases[] = {
      {"small letter chooses",
       'M',
       "z",
       'Z',
       {"LIST-TEXT", "Protocol now in use (NONE!) z", "Transfer Protocol set to 'Zmodem (batch)'"},
       {"Invalid"}},
      {"duplicate selector",
       ' ',
       "Z",
       'Z',
       {"Transfer Protocol set to 'Zmodem (batch)'"},
       {"Second Zmodem"}},
      {"leading blanks", 'Z', "x", 'X', {"Transfer Protocol set to 'Xmodem'"}, {}},
      {"no comma", 'Z', "q", 'Q', {"Transfer Protocol set to 'Q'"}, {}},
      {"Enter alone",
       'Z',
       "\r",
       'Z',
       {"Protocol NOT changed from Zmodem (batch)\r\n\r\n\r\n"},
       {"Invalid"}},
      {"not listed",
       'Z',
       "m",
       'Z',
       {"Invalid Selection 'M'\r\n", "Protocol NOT changed from Zmodem (batch)"},
       {}},
      {"small-letter line never chosen",
       'Z',
       "y",
       'Z',
       {"Invalid Selection 'Y'", "Protocol NOT changed from Zmodem (batch)"},
       {}},
      {"not a letter or digit", 'Z', "/", 'Z', {"Invalid Selection '/'"}, {"Slash"}},
      {"stored letter no longer listed",
       'M',
       "\r",
       'M',
       {"Protocol now in use (NONE!) ", "Protocol NOT changed from NONE!"},
       {}},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolFixture f;
    f.Lookup(c.stored);
    // The key has to be waiting before the dialogue runs, or the input would time out.
    f.h.ScriptCaller(c.typed);
    EXPECT_EQ(f.h.RunUntilExit([&] { SelectProtocol(f.door()); }), -1);
    EXPECT_EQ(f.door().user.settings.protocolLetter, c.letterAfter);
    std::string caller = f.h.TakeCaller();
    size_t at = 0;
    for (const std::string& text : c.shown) {
      at = caller.find(text, at);
      ASSERT_NE(at, std::string::npos) << text << "\n" << caller;
    }
    // These texts are searched from the start of the output, whatever the order.
    for (const std::string& text : c.notShown)
      EXPECT_EQ(caller.find(text), std::string::npos) << text;
  }
}

// The whole output is compared: the line end after the input, the result and the closing blank
// line. Neither the list, the prompt nor the typed Z may appear.
TEST(SelectProtocol, TypedAheadAnswerShowsNoMenuAndNoEcho) {
  ProtocolFixture f;
  f.Lookup('M');
  f.door().terminal.commandStack = "Z";
  EXPECT_EQ(f.h.RunUntilExit([&] { SelectProtocol(f.door()); }), -1);
  EXPECT_EQ(f.door().user.settings.protocolLetter, 'Z');
  EXPECT_EQ(f.h.TakeCaller(), "\r\nTransfer Protocol set to 'Zmodem (batch)'\r\n\r\n");
}

// No key is scripted, so the input gives up and the dialogue skips both the "set to" and the "NOT
// changed" branch.
TEST(SelectProtocol, TimeOutChangesNothing) {
  ProtocolFixture f;
  f.Lookup('Z');
  EXPECT_EQ(f.h.RunUntilExit([&] { SelectProtocol(f.door()); }), -1);
  EXPECT_EQ(f.door().user.settings.protocolLetter, 'Z');
  std::string caller = f.h.TakeCaller();
  EXPECT_EQ(caller.find("changed"), std::string::npos);
  EXPECT_EQ(caller.find("Invalid"), std::string::npos);
}

// Nothing in the home directory's name reaches the shell as shell text,
// and a send batch installed with ".BAT" is found.
TEST(BatchCommands, QuoteWhatTheDoorPutsIn) {
  ProtocolFixture f;
  // The name holds a blank, a command substitution and quotes, each of which the shell would act
  // on if the path were put into the command unquoted.
  const std::string home = f.dir + "a b $(touch PWNED) 'q'/";
  std::filesystem::create_directory(home);
  // The batch writes its own path and first two arguments to ARGS beside itself, so the test can
  // see exactly what the shell passed on.
  const char* script = "printf '%s|%s|%s\\n' \"$0\" \"$1\" \"$2\" > \"$(dirname \"$0\")/ARGS\"\n";
  std::ofstream(home + "KXSZ.BAT") << script;
  std::ofstream(home + "KXRZ.BAT") << script;
  // The catalogue is copied along because the look-up below runs with homeDir already pointing
  // here.
  std::filesystem::copy_file(f.dir + "PROTOCOL.KX", home + "PROTOCOL.KX");
  Door& door = f.door();
  door.homeDir = home;
  f.Lookup('Z');

  // The send path is given without ".BAT"; the command run next still starts KXSZ.BAT, the one
  // send batch installed here.
  EXPECT_EQ(SendBatchPath(door), home + "KXSZ");
  EXPECT_EQ(ReceiveBatchPath(door), home + "KXRZ.BAT");
  EXPECT_EQ(platform::RunCommandLine(SendBatchCommand(door, home + "MY;BBS.QWK")), 0);
  EXPECT_EQ(f.ReadFile("a b $(touch PWNED) 'q'/ARGS"),
            home + "KXSZ.BAT|1|" + home + "MY;BBS.QWK\n");
  // The receive batch gets the port but no file name, so the third field is empty.
  EXPECT_EQ(platform::RunCommandLine(ReceiveBatchCommand(door)), 0);
  EXPECT_EQ(f.ReadFile("a b $(touch PWNED) 'q'/ARGS"), home + "KXRZ.BAT|1|\n");
  // The substitution would have created its file in the current directory, so that is checked as
  // well as the home directory.
  EXPECT_FALSE(std::filesystem::exists("PWNED"));
  EXPECT_FALSE(std::filesystem::exists(home + "PWNED"));
}

// Covers a letter that is not listed, a listed character that is no valid selector and no stored
// letter. Each gives an empty path and command rather than a batch name lacking its letter.
TEST(BatchCommands, NoneWithoutAListedLetter) {
  for (char letter : {'M', '/', ' '}) {
    ProtocolFixture f;
    f.Lookup(letter);
    EXPECT_EQ(SendBatchPath(f.door()), "") << letter;
    EXPECT_EQ(ReceiveBatchPath(f.door()), "");
    EXPECT_EQ(SendBatchCommand(f.door(), "X.QWK"), "");
    EXPECT_EQ(ReceiveBatchCommand(f.door()), "");
  }
}

// Asks the shell through its exit status; the output is discarded.
bool OnPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The sample board's Zmodem pair moves a packet over a line the door holds
// as an inherited descriptor: the send command on one end, the receive
// batch on the other, in its own directory.
TEST(BatchCommands, SampleZmodemPairMovesAPacket) {
  if (!OnPath("sz") || !OnPath("rz")) GTEST_SKIP() << "lrzsz is not installed";
  ProtocolFixture f;
  // The fixture has already written a PROTOCOL.KX, so the copy must be allowed to replace it.
  for (const char* name : {"KXSZ", "KXRZ.BAT", "PROTOCOL.KX"})
    std::filesystem::copy_file(std::string(KORVEX_SAMPLE_DIR) + "/door/" + name, f.dir + name,
                               std::filesystem::copy_options::overwrite_existing);
  std::string packet;
  // As 7 and 251 share no factor, the bytes run through all values from 0 to 250 before repeating.
  // Control bytes are thus among them, and a transfer has to carry these unchanged.
  for (int i = 0; i < 20000; ++i) packet += char(i * 7 % 251);
  f.WriteFile("MYBBS.QWK", packet);
  // A directory of its own keeps the received file from landing on the one being sent, as both
  // have the same name.
  std::filesystem::create_directory(f.dir + "IN");
  Door& door = f.door();
  f.Lookup('Z');

  int line[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  // Makes port 1 of the send command the first end of the pair. It is set before the thread
  // starts, so the environment does not change while the other thread launches its command.
  setenv("KORVEX_COM1", ("fd:" + std::to_string(line[0])).c_str(), 1);
  int received = -1;
  // Zmodem is a dialogue, so both ends must run at once; one after the other, the first would wait
  // for a partner.
  std::thread receiver([&] {
    // The last quoted 1 is the port argument, which is why it is searched from the end: the paths
    // before it could hold the same text.
    std::string command = "cd " + platform::QuoteArgument(f.dir + "IN") + " && " +
                          ReceiveBatchCommand(door) + " 2>/dev/null";
    // The receiving side's port is the other end of the line.
    command.replace(command.rfind("'1'"), 3, "'fd:" + std::to_string(line[1]) + "'");
    received = std::system(command.c_str());
  });
  int sent = platform::RunCommandLine(SendBatchCommand(door, f.dir + "MYBBS.QWK") + " 2>/dev/null");
  // The join comes before the descriptors are closed and before received is read, since the thread
  // uses both.
  receiver.join();
  unsetenv("KORVEX_COM1");
  close(line[0]);
  close(line[1]);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(received, 0);
  EXPECT_TRUE(f.ReadFile("IN/MYBBS.QWK") == packet);  // no dump of binary bytes
}

}  // namespace
