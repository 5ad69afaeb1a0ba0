#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>

namespace qb {

// How a serial port talks to the printer: 8 data bits, 1 stop bit, no flow control, at the
// printer's speed and parity (printed on its self-test page).
struct SerialLine {
  enum class Parity { None, Even, Odd };
  int baud = 9600;
  Parity parity = Parity::None;
  bool operator==(const SerialLine&) const = default;

  // The speeds receipt printers offer.
  static QList<int> bauds();
};

// Where a receipt printer's own commands (ESC/POS) go, untouched by any driver: a printer
// queue that takes raw data (the Windows spooler's "RAW" datatype, a CUPS raw queue) or a
// serial port.
struct RawTarget {
  enum class Kind { Printer, SerialPort };
  Kind kind = Kind::Printer;
  QString name;     // the queue's name, or the port ("COM3", "/dev/ttyUSB0")
  SerialLine line;  // for a serial port
  bool operator==(const RawTarget&) const = default;
};

class RawPrintSink {
 public:
  virtual ~RawPrintSink() = default;
  // Sends `bytes` as one job named `jobName`. Blocks until the system took them, so callers
  // run it off the window's thread; it may be called from any thread. Throws
  // std::runtime_error with a message a person can act on when nothing could be sent.
  virtual void send(const RawTarget& target, const QByteArray& bytes, const QString& jobName) = 0;
};

// The system's spooler (winspool on Windows, CUPS elsewhere) and serial ports.
class SystemRawPrintSink final : public RawPrintSink {
 public:
  void send(const RawTarget& target, const QByteArray& bytes, const QString& jobName) override;
};

// For tests: keeps every job instead of printing it, or fails with `failure` when set.
class RecordingRawPrintSink final : public RawPrintSink {
 public:
  struct Job {
    RawTarget target;
    QByteArray bytes;
    QString jobName;
  };

  void send(const RawTarget& target, const QByteArray& bytes, const QString& jobName) override;
  QList<Job> jobs() const;
  void failWith(QString message);

 private:
  mutable std::mutex _mutex;
  QList<Job> _jobs;
  QString _failure;
};

}  // namespace qb
