#include "platform/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "platform/test_pty.h"
#include "platform/test_temp_dir.h"

namespace platform {
namespace {

using testing::Pty;

// The port's byte once it has arrived (the pty delivers asynchronously).
int NextByte(SerialPort& port) {
  pollfd p = {port.Fd(), POLLIN, 0};
  poll(&p, 1, 5000);
  return port.ReadByte();
}

TEST(SerialPortTest, ClosingKeepsTheCallerOnLineUnlessDtrWasDropped) {
  for (bool dropDtr : {false, true}) {
    SCOPED_TRACE(dropDtr);
    Pty pty;
    termios t;
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    t.c_cflag |= HUPCL;  // the Linux default for a serial device
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &t), 0);
    SerialPort port;
    port.OpenDevice(ttyname(pty.slave), 1);
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_FALSE(t.c_cflag & HUPCL);
    if (dropDtr) port.SetDtr(false);
    port.ClosePort();
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(bool(t.c_cflag & HUPCL), dropDtr);
  }
}

TEST(SerialPortTest, PseudoTerminalAsCallerLine) {
  Pty pty;
  termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  fcntl(pty.slave, F_SETFD, FD_CLOEXEC);

  SerialPort port;
  port.OpenDevice("fd:" + std::to_string(pty.slave), 2);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(port.ChildLine(), std::to_string(pty.slave));
  EXPECT_EQ(fcntl(pty.slave, F_GETFD) & FD_CLOEXEC, 0);  // children inherit the line
  termios raw;
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
  EXPECT_FALSE(raw.c_oflag & OPOST);  // CR LF goes out unchanged

  // Out: every byte, CP437 included, no translation.
  std::string text = "Hello\r\n\xB3\xC4\x01\n";
  port.SendString(text);
  EXPECT_EQ(pty.ReadMaster(text.size()), text);

  // In: bytes one by one; flushing discards what is pending.
  ASSERT_EQ(write(pty.master, "ab\x03", 3), 3);
  EXPECT_EQ(NextByte(port), 'a');
  EXPECT_TRUE(port.BytesWaiting());
  EXPECT_EQ(port.ReadByte(), 'b');
  EXPECT_EQ(NextByte(port), 3);  // no signal characters in raw mode
  EXPECT_FALSE(port.BytesWaiting());
  EXPECT_EQ(port.ReadByte(), -1);
  ASSERT_EQ(write(pty.master, "junk", 4), 4);
  usleep(20000);
  port.FlushInput();
  EXPECT_FALSE(port.BytesWaiting());
  EXPECT_FALSE(port.carrierLost);

  // A child program that used the line leaves it cooked; raw mode comes back.
  tcsetattr(pty.slave, TCSANOW, &before);
  port.RestoreSettings();
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_FALSE(raw.c_lflag & ICANON);

  port.ClosePort();
  EXPECT_FALSE(port.IsOpen());
  termios after;
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ICANON);  // settings as at open
  EXPECT_NE(fcntl(pty.slave, F_GETFD) & FD_CLOEXEC, 0);

  // The far side hangs up.
  port.OpenDevice("fd:" + std::to_string(pty.slave), 1);
  close(pty.master);
  pty.master = -1;
  EXPECT_FALSE(port.BytesWaiting());
  EXPECT_TRUE(port.carrierLost);
  port.SendString("lost");  // returns at once
  port.ClosePort();
  EXPECT_GE(fcntl(pty.slave, F_GETFD), 0);  // a passed descriptor stays open
}

TEST(SerialPortTest, SocketLineHangUpBothWays) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  SerialPort port;
  port.OpenDevice("fd:" + std::to_string(pair[1]), 1);
  port.SendString("hi");
  char buffer[8];
  ASSERT_EQ(read(pair[0], buffer, sizeof buffer), 2);

  // Dropping DTR shuts the connection: the caller's side sees the end.
  port.SetDtr(false);
  EXPECT_EQ(read(pair[0], buffer, sizeof buffer), 0);
  port.ClosePort();

  // The caller leaving is a carrier loss, also while sending.
  SerialPort other;
  int pair2[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair2), 0);
  other.OpenDevice("fd:" + std::to_string(pair2[1]), 2);
  close(pair2[0]);
  other.SendString(std::string(1 << 16, 'x'));
  EXPECT_TRUE(other.carrierLost);
  EXPECT_FALSE(other.BytesWaiting());
  other.ClosePort();
  for (int fd : {pair[0], pair[1], pair2[1]}) close(fd);
}

TEST(SerialPortTest, PortNumbersAndErrors) {
  Pty pty;
  std::string slaveName = ttyname(pty.slave);
  {
    testing::ScopedEnv com("KORVEX_COM3", slaveName.c_str());
    SerialPort port;
    port.OpenPort(3, 1);
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.ChildLine(), slaveName);
    port.SendString("x");
    EXPECT_EQ(pty.ReadMaster(1), "x");
  }
  {
    testing::ScopedEnv com("KORVEX_COM2", ("fd:" + std::to_string(pty.slave)).c_str());
    SerialPort port;
    port.OpenPort(2, 2);
    EXPECT_EQ(port.Fd(), pty.slave);
    // The line is known by its file, under any descriptor, also once closed.
    int copy = dup(pty.slave);
    port.ClosePort();
    EXPECT_TRUE(port.IsLine(copy));
    EXPECT_FALSE(port.IsLine(pty.master));
    close(copy);
  }
  SerialPort none;
  none.OpenPort(0, 2);
  EXPECT_FALSE(none.IsOpen());
  EXPECT_FALSE(none.BytesWaiting());
  none.SendString("nothing");

  EXPECT_FALSE(none.IsLine(pty.slave));
  // Errors name the port, its variable and the device or descriptor.
  auto errorText = [&](int port) {
    try {
      none.OpenPort(port, 2);
    } catch (const DosError& e) {
      return std::to_string(e.number) + " " + e.what();
    }
    return std::string("opened");
  };
  {
    testing::ScopedEnv missing("KORVEX_COM1", "/nonexistent/ttyS0");
    EXPECT_EQ(errorText(1),
              "53 open port /nonexistent/ttyS0 for COM1 (KORVEX_COM1): No such file or directory");
    testing::ScopedEnv closed("KORVEX_COM4", "fd:987");
    EXPECT_EQ(errorText(4),
              "57 port fd:987 for COM4 (KORVEX_COM4): descriptor 987 is not open (Bad file "
              "descriptor)");
    testing::ScopedEnv unset("KORVEX_COM9", nullptr);
    EXPECT_NE(errorText(9).find("/dev/ttyS8 for COM9 (KORVEX_COM9 not set)"), std::string::npos);
  }
  EXPECT_THROW(none.OpenDevice("fd:987", 2), DosError);
  EXPECT_THROW(none.OpenDevice("fd:12x", 2), DosError);
}

}  // namespace
}  // namespace platform
