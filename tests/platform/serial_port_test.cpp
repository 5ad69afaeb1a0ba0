// A receipt printer on a serial port, played by a pseudo-terminal. A pseudo-terminal takes no
// line speed of its own, so the speed and parity are left to the printer itself.
#include <gtest/gtest.h>

#include <QByteArray>

#include "platform/raw_print_sink.h"

#if defined(QB_HAVE_SERIALPORT) && defined(__linux__)
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace qb {
namespace {

// What the printer's end of the line received within a second.
QByteArray drain(int fd) {
  QByteArray got;
  pollfd wait{fd, POLLIN, 0};
  while (poll(&wait, 1, got.isEmpty() ? 1000 : 50) > 0) {
    char chunk[512];
    const ssize_t read = ::read(fd, chunk, sizeof chunk);
    if (read <= 0) break;
    got.append(chunk, static_cast<qsizetype>(read));
  }
  return got;
}

// The port is opened as a serial line, not written as a file: a terminal left as the system set
// it up would turn "\n" into "\r\n" and take XON/XOFF bytes for itself, and the printer would
// read another receipt than the one sent.
TEST(SerialPortTest, ReceiptBytesArriveUnchanged) {
  int printer = -1;
  int port = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&printer, &port, name, nullptr, nullptr), 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(port, &cooked), 0);
  ASSERT_TRUE(cooked.c_oflag & ONLCR) << "the terminal starts out translating line ends";

  const QByteArray bytes("\x1b@Receipt\n\x11\x13\x1bp\x00\x19\xfa\x1dV\x42\x00", 18);
  SystemRawPrintSink sink;
  sink.send(RawTarget{RawTarget::Kind::SerialPort, QString::fromLatin1(name), SerialLine{}}, bytes,
            QStringLiteral("Receipt"));
  EXPECT_EQ(drain(printer).toHex(' '), bytes.toHex(' '));
  ::close(port);
  ::close(printer);
}

TEST(SerialPortTest, APortThatIsNotThereSaysSo) {
  SystemRawPrintSink sink;
  try {
    sink.send(RawTarget{RawTarget::Kind::SerialPort, QStringLiteral("/dev/ttyQB-none"), {}},
              QByteArray("x"), QStringLiteral("Receipt"));
    FAIL() << "sent to a port that does not exist";
  } catch (const std::runtime_error& error) {
    EXPECT_TRUE(
        QString::fromUtf8(error.what()).startsWith("Could not open the port /dev/ttyQB-none"))
        << error.what();
  }
}

}  // namespace
}  // namespace qb
#endif
