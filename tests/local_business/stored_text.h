#pragma once

#include <cstddef>
#include <string>

namespace qb::test {

// The text without the white space between its tokens (the room the row keeps after its
// parts); white space inside strings stays.
inline std::string withoutPadding(const std::string& text) {
  std::string tokens;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      tokens += c;
      if (c == '\\') {
        tokens += text[++i];
      } else if (c == '"') {
        inString = false;
      }
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      tokens += c;
      inString = c == '"';
    }
  }
  return tokens;
}

}  // namespace qb::test
