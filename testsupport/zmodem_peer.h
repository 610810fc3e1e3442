// The caller's side of a Zmodem transfer: lrzsz's `rz` or `sz` run on the
// caller's end of a PtyProcess line, as a caller's terminal program would.
//
// While the peer runs it has the line to itself (PtyProcess::LendCallerLine).
// lrzsz talks to a socket whose bytes the peer's waits copy to and from the
// line (lrzsz's own terminal calls on the pty master would discard bytes the
// program has not read yet). The waits keep reading the program's local
// screen meanwhile, so a sender that reports progress there never stalls.
//
//   PtyProcess door(options);                    // the caller on a pty
//   door.TypeCaller("D\r");
//   ASSERT_TRUE(door.WaitForCaller("Ready to send"));
//   ZmodemPeer rz = ZmodemPeer::Receive(door, downloadDir);
//   ExitStatus got = rz.Wait(60);                // 0: the packet arrived
//   ... read downloadDir + "/MYBBS.QWK"; door.WaitForCaller(...) goes on ...
//
//   ZmodemPeer sz = ZmodemPeer::Send(door, repDir + "/MYBBS.REP");
//   sz.WaitForProgress(...) / sz.HangUp()        // carrier lost mid-transfer
//
// The door may already have sent the start of its Zmodem header before the
// peer starts; both ends repeat their start frames, so that does no harm.
// A sender on a pty flushes the line as it exits, which can discard its
// closing "OO" before the peer read it; a receiving peer that answered the
// sender's ZFIN gets that "OO" from the relay after a moment instead of
// waiting half a minute for it.
// What the peer itself reported (lrzsz's messages) is in Log().
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "testsupport/pty_process.h"

namespace testsupport {

class ZmodemPeer {
 public:
  // Receives whatever the program sends (rz -b -y) into `directory`.
  static ZmodemPeer Receive(PtyProcess& line, const std::string& directory,
                            const std::vector<std::string>& extraArgs = {});
  // Sends `file` (sz -b); `extraArgs` go before the file name (for
  // example "--full-path" to offer a name with its directories).
  static ZmodemPeer Send(PtyProcess& line, const std::string& file,
                         const std::vector<std::string>& extraArgs = {});

  ZmodemPeer(ZmodemPeer&& other) noexcept;
  ZmodemPeer(const ZmodemPeer&) = delete;
  ZmodemPeer& operator=(const ZmodemPeer&) = delete;
  ~ZmodemPeer();  // kills a peer still running and gives the line back

  // Waits for the peer to end and gives the line back to the runner.
  ExitStatus Wait(double timeoutSeconds = 60);

  // True once the transfer is under way: a receiving peer's directory holds
  // at least `bytes` bytes, or a sending peer has put that many on the line.
  bool WaitForProgress(size_t bytes, double timeoutSeconds = 30);

  // The caller drops the line mid-transfer: the peer is killed and the
  // caller's end of the line closed (carrier loss for the program).
  void HangUp();

  // What lrzsz wrote to its standard error.
  std::string Log() const;

 private:
  ZmodemPeer(PtyProcess& line, std::vector<std::string> argv, const std::string& directory);
  void Reap(bool block);
  // One round of copying between the line and the peer's socket.
  void Relay(double timeoutSeconds);
  // Watches the receiving peer's bytes for its answer to the sender's ZFIN.
  void NoticeFin(const std::string& fromPeer);
  // Watches the sending peer's bytes for its closing "OO" after ZFIN.
  void NoticeOverAndOut(const std::string& fromPeer);
  // After the peer ended: what it wrote last goes onto the line.
  void FlushToLine();
  void GiveBack();

  PtyProcess* line_;
  int lineFd_ = -1;
  int socket_ = -1;
  std::string toPeer_, toLine_;
  bool receiving_ = false;
  double finSentAt_ = -1;  // when the receiving peer answered ZFIN
  std::string recent_;     // the last bytes from the peer, to spot its ZFIN
  size_t sentToLine_ = 0;  // bytes the peer has put on the line
  bool sending_ = false;
  bool finFromSender_ = false;  // the sending peer has sent its ZFIN
  // The sending peer has said "OO": what the program sends from now on is
  // for the caller's screen, so the line is no longer read for the peer.
  bool overAndOut_ = false;
  std::string directory_;
  std::string logPath_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  ExitStatus status_;
};

}  // namespace testsupport
