#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QTextDocument>
#include <functional>
#include <memory>

class QPrinter;

namespace qb {

// The system's print service: shows its print dialog for a document and prints it.
class PrintService {
 public:
  virtual ~PrintService() = default;

  // Prints `document` under the job name `title`. True when it was printed; false when the
  // user cancelled the dialog or the printer could not print.
  virtual QCoro::Task<bool> print(std::shared_ptr<QTextDocument> document, QString title) = 0;
};

// Prints by laying the document out on the printer's own pages at the printer's own
// resolution: vector text, the same layout as the PDF the documents write, and no PDF to
// read back. Which printer and which settings is asked by `choosePrinter` (the window layer
// passes one that shows a QPrintDialog on the printer and returns whether the user accepted
// it), so this layer needs no widgets.
class DocumentPrintService final : public PrintService {
 public:
  using ChoosePrinter = std::function<bool(QPrinter& printer)>;

  explicit DocumentPrintService(ChoosePrinter choosePrinter);

  QCoro::Task<bool> print(std::shared_ptr<QTextDocument> document, QString title) override;

  // Lays `document` out on `printer`'s pages and prints it. False when the printer cannot
  // start or ends in an error.
  static bool render(const QTextDocument& document, QPrinter& printer);

 private:
  ChoosePrinter _choosePrinter;
};

// Print service for tests: records every document and gives the answer it was told to.
class RecordingPrintService final : public PrintService {
 public:
  struct Job {
    std::shared_ptr<QTextDocument> document;
    QString title;
    QString text;  // the document's plain text, for tests that read what was printed
  };

  QCoro::Task<bool> print(std::shared_ptr<QTextDocument> document, QString title) override {
    QString text = document ? document->toPlainText() : QString();
    jobs.append(Job{std::move(document), std::move(title), std::move(text)});
    co_return answer;
  }

  QList<Job> jobs;
  bool answer = true;  // what the "dialog" answers
};

}  // namespace qb
