#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

class QPrinter;

namespace qb {

// The system's print service: shows its print dialog for a PDF document and prints it.
class PrintService {
 public:
  virtual ~PrintService() = default;

  // Prints the PDF document `pdf` under the job name `title`. True when it was printed;
  // false when the user cancelled the dialog or the document could not be printed.
  virtual QCoro::Task<bool> printPdf(QByteArray pdf, QString title) = 0;
};

// Prints by drawing every page of the PDF onto a QPrinter. Which printer and which
// settings is asked by `choosePrinter` (the window layer passes one that shows a
// QPrintDialog on the printer and returns whether the user accepted it), so this layer needs
// no widgets.
class PdfPrintService final : public PrintService {
 public:
  using ChoosePrinter = std::function<bool(QPrinter& printer)>;

  explicit PdfPrintService(ChoosePrinter choosePrinter);

  QCoro::Task<bool> printPdf(QByteArray pdf, QString title) override;

  // Draws each page of `pdf`, scaled to fit the printable area, one printer page per PDF
  // page. False when the document cannot be read, has no pages or the printer cannot start.
  static bool renderPdf(const QByteArray& pdf, QPrinter& printer);

 private:
  ChoosePrinter _choosePrinter;
};

// Print service for tests: records every document and gives the answer it was told to.
class RecordingPrintService final : public PrintService {
 public:
  struct Job {
    QByteArray pdf;
    QString title;
  };

  QCoro::Task<bool> printPdf(QByteArray pdf, QString title) override {
    jobs.append(Job{std::move(pdf), std::move(title)});
    co_return answer;
  }

  QList<Job> jobs;
  bool answer = true;  // what the "dialog" answers
};

}  // namespace qb
