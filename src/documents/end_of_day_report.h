#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTextDocument>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "models/end_of_day.h"

namespace qb {

struct EndOfDayLine {
  QString label;
  QString value;
  bool bold = false;
};

// The closing figures of a day in the order the screen and the printed sheet show them;
// with a counted amount (minor units) also the cash counted and the difference.
std::vector<EndOfDayLine> endOfDayLines(const EndOfDay& day,
                                        std::optional<std::int64_t> countedCash = std::nullopt);

// "Over by GH₵2.00", "Short by GH₵5.50" or "Balanced": counted less expected.
QString overShortText(std::int64_t difference);

// The sheet of the figures as a text document, for a printer or a PDF writer.
std::unique_ptr<QTextDocument> endOfDayDocument(
    const EndOfDay& day, QDate date, const QString& businessName,
    std::optional<std::int64_t> countedCash = std::nullopt);

// "End of day 2026-03-14": the sheet's title.
QString endOfDayTitle(QDate date);

// A one-page PDF of the figures, headed by the business name and the day.
QByteArray renderEndOfDayPdf(const EndOfDay& day, QDate date, const QString& businessName,
                             std::optional<std::int64_t> countedCash = std::nullopt);

}  // namespace qb
