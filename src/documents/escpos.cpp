#include "documents/escpos.h"

namespace qb::escpos {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kGs = 0x1D;

QByteArray command(std::initializer_list<int> bytes) {
  QByteArray out;
  for (int byte : bytes) out.append(static_cast<char>(byte));
  return out;
}

}  // namespace

QByteArray drawerPulse() { return command({kEsc, 'p', 0, 25, 250}); }

QByteArray drawerJob() { return command({kEsc, '@'}) + drawerPulse(); }

QByteArray encodeText(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  const QList<uint> points = text.toUcs4();
  for (uint point : points) {
    if (point >= 0x20 && point < 0x7F) {
      out.append(static_cast<char>(point));
      continue;
    }
    // "é" decomposes into "e" and a combining accent; keep the letter.
    const QString decomposed = QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1)
                                   .normalized(QString::NormalizationForm_D);
    const QChar base = decomposed.isEmpty() ? QChar() : decomposed.at(0);
    out.append(base.unicode() >= 0x20 && base.unicode() < 0x7F ? static_cast<char>(base.unicode())
                                                               : '?');
  }
  return out;
}

QByteArray receipt(const std::vector<RollLine>& lines, bool openDrawer) {
  QByteArray out = command({kEsc, '@', kEsc, 't', 0});  // initialise; code page PC437
  // The drawer opens first, so the cashier counts the change while the paper prints.
  if (openDrawer) out += drawerPulse();
  for (const RollLine& line : lines) {
    const bool bold = line.style != RollLine::Style::Normal;
    const bool total = line.style == RollLine::Style::Total;
    if (bold) out += command({kEsc, 'E', 1});
    if (total) out += command({kGs, '!', 0x01});
    out += encodeText(line.text);
    out += '\n';
    if (total) out += command({kGs, '!', 0});
    if (bold) out += command({kEsc, 'E', 0});
  }
  out += command({kEsc, 'd', 4});  // past the cutter
  out += command({kGs, 'V', 1});   // partial cut
  return out;
}

}  // namespace qb::escpos
