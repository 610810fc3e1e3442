// The serial port: the caller's line.
//
// COM port n is the device in $KORVEX_COM<n> (default /dev/ttyS<n-1>), or a
// descriptor the host passed, written "fd:N". Raw mode; speed is kept.
// Handshake 2 is CTS/RTS, 1 is XON/XOFF done by the tty driver. Carrier
// loss (DCD drop, hang-up, end of file) only raises a flag.
//
// Choices made for Linux:
// - CLOCAL stays as the BBS set it; DCD is watched only when it is off.
//   On a pseudo-terminal or socket the carrier is the far end being open.
// - A passed descriptor "fd:N" is never closed by us; it is left open
//   across exec while the port is open, so transfer programs reach it.
// - A line that accepts no byte for 5 minutes counts as a carrier loss.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// True when `fd` is the same file as a line a KORVEX_COMn variable names (a
// device path or "fd:N"): a host that hands the door its caller as its
// standard streams as well. Such a stream is no local screen or keyboard.
bool IsConfiguredLine(int fd);

// True when a line name ("fd:N" or a device path) stands for a connection a
// host handed over: an open descriptor, a pseudo-terminal or a socket. A
// modem's serial device is none of these.
bool IsHostedConnection(std::string_view lineName);

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  // Opens COM port `port` (1 to 4) with the handshake kind; 0 opens nothing.
  // Throws DosError when the device cannot be opened.
  void OpenPort(int port, int handshake);
  // Opens a device path or "fd:N" directly.
  void OpenDevice(std::string_view lineName, int handshake);
  // Restores the line settings as at open (DTR stays as SetDtr left it).
  void ClosePort();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // What a child program is given to reach the port: the device path, or
  // the descriptor number for "fd:N" (left open across exec for children).
  std::string ChildLine() const { return lineName_; }

  void FlushInput();
  bool BytesWaiting();  // raises carrierLost on hang-up
  int ReadByte();       // next byte 0-255, or -1 when none
  // Sends every byte, honouring flow control; returns early on carrier loss.
  void SendString(std::string_view bytes);
  // While gathering, what SendString is given is kept and sent at once
  // when gathering ends.
  void Gather(bool on);
  void SetDtr(bool on);  // off: the modem hangs up (a socket is shut down)

  // Re-applies the raw settings after a child program used the port.
  void RestoreSettings();

  // True when `fd` is the line last opened (the same file: device and
  // inode), also after the port was closed. A host may hand the door the
  // caller's connection as its standard streams too.
  bool IsLine(int fd) const;

  bool carrierLost = false;

 private:
  // `label` names the port in error texts (" for COM1 (KORVEX_COM1)").
  void OpenLine(std::string_view lineName, int handshake, const std::string& label);
  bool CheckCarrier();
  void LoseCarrier() { carrierLost = true; }
  int fd_ = -1;
  bool ownFd_ = false;
  bool isTty_ = false;
  bool isSocket_ = false;
  std::string lineName_;
  bool haveIdentity_ = false;
  unsigned long lineDevice_ = 0, lineInode_ = 0;
  int peek_ = -1;  // one byte read ahead by BytesWaiting
  bool dtrDropped_ = false;
  bool gathering_ = false;
  std::string gathered_;
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace platform
