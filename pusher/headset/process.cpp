#include "headset/process.h"

namespace vxp {

std::string normalize_newlines(std::string text) {
  // In place: the text only shrinks, and a listing's output may be megabytes.
  size_t to = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      text[to++] = '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      text[to++] = text[i];
    }
  }
  text.resize(to);
  return text;
}

}  // namespace vxp
