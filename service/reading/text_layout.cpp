/*
 * Turns positioned words into text lines: linesOf sorts words by their vertical middle and starts
 * a new line whenever a word's middle leaves the band of the current line, then joinLine orders
 * each line left to right and chooses a blank or a tab for each gap.
 */
#include "service/reading/text_layout.h"

#include <algorithm>

namespace qb::service::reading {

QString joinLine(std::vector<PlacedWord> words) {
  std::sort(words.begin(), words.end(),
            [](const PlacedWord& a, const PlacedWord& b) { return a.box.left() < b.box.left(); });
  std::vector<double> heights;
  for (const PlacedWord& word : words) heights.push_back(word.box.height());
  if (heights.empty()) return {};
  // The median word height sets the tab threshold: heights 10, 12 and 30 give 12, so a gap wider
  // than 10.8 becomes a tab, and one tall word does not widen it.
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const double height = heights[heights.size() / 2];
  QString line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      const double gap = words[i].box.left() - words[i - 1].box.right();
      line += gap > 0.9 * height ? QLatin1Char('\t') : QLatin1Char(' ');
    }
    line += words[i].text;
  }
  return line;
}

QStringList linesOf(std::vector<PlacedWord> words) {
  std::sort(words.begin(), words.end(), [](const PlacedWord& a, const PlacedWord& b) {
    return a.box.center().y() < b.box.center().y();
  });
  QStringList lines;
  std::vector<PlacedWord> line;
  double top = 0;
  double bottom = 0;
  for (PlacedWord& word : words) {
    if (word.text.trimmed().isEmpty()) continue;
    // A word belongs to the line when its middle lies within the line's band.
    const double middle = word.box.center().y();
    if (!line.empty() && (middle < top || middle > bottom)) {
      lines << joinLine(std::move(line));
      line.clear();
    }
    // The band is taken from the line's first word only and is never widened by the words that
    // join it.
    if (line.empty()) {
      top = word.box.top();
      bottom = word.box.bottom();
    }
    line.push_back(std::move(word));
  }
  if (!line.empty()) lines << joinLine(std::move(line));
  return lines;
}

}  // namespace qb::service::reading
