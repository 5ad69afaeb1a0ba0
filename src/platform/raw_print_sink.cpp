/*
 * Delivers raw printer bytes to a serial port or a system print queue, and offers a recording sink
 * for tests that guards its state with a mutex. SystemRawPrintSink::send rejects a blank target
 * name, then picks the port or the queue by the target's kind. The port path configures the line
 * through QSerialPort when it is built in; otherwise it writes to the device as a plain file. The
 * queue path uses winspool on Windows, CUPS when available, and otherwise always fails. Every
 * failure leaves as std::runtime_error through fail.
 */
#include "platform/raw_print_sink.h"

#include <QFile>
#ifdef QB_HAVE_SERIALPORT
#include <QSerialPort>
#ifndef _WIN32
#include <termios.h>
#endif
#endif
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <winspool.h>
#elif defined(QB_HAVE_CUPS)
#include <cups/cups.h>
#endif

namespace qb {
namespace {

// Every failure goes through this helper, so callers see one exception type carrying a message a
// person can read.
[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

#ifdef QB_HAVE_SERIALPORT
void sendToPort(const QString& port, const QByteArray& bytes, const SerialLine& line) {
  QSerialPort device;
  device.setPortName(port);
  if (!device.open(QIODevice::WriteOnly)) {
    fail(QStringLiteral("Could not open the port %1: %2").arg(port, device.errorString()));
  }
  const QSerialPort::Parity parity =
      line.parity == SerialLine::Parity::Even  ? QSerialPort::EvenParity
      : line.parity == SerialLine::Parity::Odd ? QSerialPort::OddParity
                                               : QSerialPort::NoParity;
  // The settings are applied after open. The first one the port refuses stops the chain and fails
  // the job; the message names the baud.
  if (!device.setBaudRate(line.baud) || !device.setDataBits(QSerialPort::Data8) ||
      !device.setParity(parity) || !device.setStopBits(QSerialPort::OneStop) ||
      !device.setFlowControl(QSerialPort::NoFlowControl)) {
    fail(QStringLiteral("The port %1 does not take %2 baud: %3")
             .arg(port)
             .arg(line.baud)
             .arg(device.errorString()));
  }
  // write only queues the bytes, so a count below the size means some were never accepted.
  if (device.write(bytes) != bytes.size()) {
    fail(QStringLiteral("Could not write to the port %1: %2").arg(port, device.errorString()));
  }
  // A printer that holds the line (out of paper, cover open) must not hold the job forever.
  while (device.bytesToWrite() > 0) {
    // Each wait allows 10 seconds for progress. The loop continues while bytes remain, so a
    // printer that is slow but still moving is not failed.
    if (!device.waitForBytesWritten(10000)) {
      fail(QStringLiteral("Could not write to the port %1: %2").arg(port, device.errorString()));
    }
  }
  // The last bytes leave the wire before closing, which may put the port's settings back.
#ifdef _WIN32
  FlushFileBuffers(device.handle());
#else
  tcdrain(device.handle());
#endif
}
#else
// Without QtSerialPort the port keeps the speed and parity the system gave it.
void sendToPort(const QString& port, const QByteArray& bytes, const SerialLine&) {
#ifdef _WIN32
  // COM10 and above are reachable only through the device namespace.
  const QString path =
      port.startsWith(QLatin1String("\\\\.\\")) ? port : QStringLiteral("\\\\.\\") + port;
#else
  const QString& path = port;
#endif
  QFile device(path);
  if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    fail(QStringLiteral("Could not open the port %1: %2").arg(port, device.errorString()));
  }
  if (device.write(bytes) != bytes.size()) {
    fail(QStringLiteral("Could not write to the port %1: %2").arg(port, device.errorString()));
  }
}
#endif

void sendToQueue(const QString& printer, const QByteArray& bytes, const QString& jobName) {
#ifdef _WIN32
  // winspool takes non-const wide strings, so the names are kept in locals whose data() stays
  // valid across the calls.
  std::wstring name = printer.toStdWString();
  std::wstring document = jobName.toStdWString();
  std::wstring datatype = L"RAW";
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) {
    fail(QStringLiteral("The printer %1 is not available.").arg(printer));
  }
  DOC_INFO_1W info{document.data(), nullptr, datatype.data()};
  bool sent = false;
  // Each End call runs only when its Start succeeded. sent stays false unless the write took every
  // byte, so a failure at any step gives the same message, after the handle is closed.
  if (StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&info)) != 0) {
    if (StartPagePrinter(handle)) {
      DWORD written = 0;
      sent = WritePrinter(handle, const_cast<char*>(bytes.constData()),
                          static_cast<DWORD>(bytes.size()), &written) &&
             written == static_cast<DWORD>(bytes.size());
      EndPagePrinter(handle);
    }
    EndDocPrinter(handle);
  }
  ClosePrinter(handle);
  if (!sent) fail(QStringLiteral("The printer %1 did not take the receipt.").arg(printer));
#elif defined(QB_HAVE_CUPS)
  const QByteArray name = printer.toUtf8();
  const QByteArray title = jobName.toUtf8();
  // A job id of 0 means CUPS could not create the job.
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.constData(), 0, nullptr);
  if (job == 0) fail(QStringLiteral("The printer %1 is not available.").arg(printer));
  bool sent = cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title.constData(),
                                CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE &&
              cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(),
                                   static_cast<size_t>(bytes.size())) == HTTP_STATUS_CONTINUE;
  // cupsFinishDocument is evaluated first, so it runs even after a failed start or write and the
  // job is always closed; its result is then combined with sent.
  sent = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) == IPP_STATUS_OK && sent;
  if (!sent) fail(QStringLiteral("The printer %1 did not take the receipt.").arg(printer));
#else
  Q_UNUSED(bytes);
  Q_UNUSED(jobName);
  // Without a spooler API, every printer-queue target throws; serial ports still work.
  fail(QStringLiteral("Raw printing to %1 is not available on this computer.").arg(printer));
#endif
}

}  // namespace

void SystemRawPrintSink::send(const RawTarget& target, const QByteArray& bytes,
                              const QString& jobName) {
  // A name made only of whitespace counts as no name, for either kind.
  if (target.name.trimmed().isEmpty()) fail(QStringLiteral("Choose a receipt printer first."));
  if (target.kind == RawTarget::Kind::SerialPort) {
    sendToPort(target.name, bytes, target.line);
  } else {
    sendToQueue(target.name, bytes, jobName);
  }
}

QList<int> SerialLine::bauds() { return {4800, 9600, 19200, 38400, 57600, 115200}; }

void RecordingRawPrintSink::send(const RawTarget& target, const QByteArray& bytes,
                                 const QString& jobName) {
  const std::lock_guard lock(_mutex);
  // While a failure message is set, every send throws and records nothing; setting an empty
  // message makes sends record again.
  if (!_failure.isEmpty()) fail(_failure);
  _jobs.append(Job{target, bytes, jobName});
}

QList<RecordingRawPrintSink::Job> RecordingRawPrintSink::jobs() const {
  const std::lock_guard lock(_mutex);
  // Returns a copy taken under the lock, so a test can read it while another thread sends.
  return _jobs;
}

void RecordingRawPrintSink::failWith(QString message) {
  const std::lock_guard lock(_mutex);
  _failure = std::move(message);
}

}  // namespace qb
