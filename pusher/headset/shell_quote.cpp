/*
 * Turns arbitrary bytes into shell text in two ways: Q quotes a word in place, while
 * shell_variable has printf rebuild the bytes on the headset.
 */
#include "headset/shell_quote.h"

namespace vxp {

namespace {
bool safe_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '_':
    case '@':
    case '%':
    case '+':
    case '=':
    case ':':
    case ',':
    case '.':
    case '/':
    case '-':
      return true;
    default:
      return false;
  }
}
}  // namespace

std::string Q(const std::string& word) {
  if (word.empty()) return "''";
  bool plain = true;
  for (unsigned char c : word) plain = plain && safe_char(c);
  if (plain) return word;
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Closes the quoted part, adds the quote inside double quotes and opens a new part: it's
      // becomes 'it'"'"'s'.
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace vxp

namespace vxp {

// name goes into the command unquoted, so it must be a valid shell variable name.
std::string shell_variable(const std::string& name, const std::string& bytes) {
  std::string format;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Unlike in Q, '%' is not plain here, since printf would read it as a conversion.
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       b == '.' || b == '_' || b == '-' || b == '/';
    if (plain) {
      format += c;
    } else {
      // Always three digits, so a digit that follows is not taken into the escape: a space (32)
      // becomes \040.
      const char octal[] = {'\\', static_cast<char>('0' + (b >> 6)),
                            static_cast<char>('0' + ((b >> 3) & 7)),
                            static_cast<char>('0' + (b & 7))};
      format.append(octal, sizeof octal);
    }
  }
  // The "x" keeps trailing line ends from being cut off with the substitution's own.
  return name + "=$(printf '" + format + "x') && " + name + "=\"${" + name + "%x}\"";
}

}  // namespace vxp
