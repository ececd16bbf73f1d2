/*
 * Builds the refusal line in a fixed stack buffer and sends it to standard error. Format puts it
 * together through Append, which drops whatever exceeds the buffer, and Write passes the finished
 * bytes to write(2).
 */
#include "UmatMessage.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// Appends text to out[length, kLongest - 1), keeping room for the '\n'.
void Append(char* out, std::size_t& length, const char* text) {
  while (*text && length + 1 < UmatMessage::kLongest) out[length++] = *text++;
}

}  // namespace

std::size_t UmatMessage::Format(char* out, int element, int point, const char* name, std::size_t nameLength,
                                const char* rule, const char* route) {
  std::size_t length = 0;
  char number[64];
  std::snprintf(number, sizeof number, "quorvel umat: element %d, integration point %d, material ", element, point);
  Append(out, length, number);
  std::size_t used = 0;
  // Scans back from the end for the last non-blank, so inner blanks survive; a null, empty or
  // all-blank name leaves used at 0.
  if (name)
    for (std::size_t k = nameLength; k > 0; --k)
      if (name[k - 1] != ' ') {
        used = k;
        break;
      }
  if (used == 0) Append(out, length, "(no name)");
  for (std::size_t k = 0; k < used; ++k) {
    const unsigned char c = static_cast<unsigned char>(name[k]);
    char one[8];
    // The backslash is escaped as well, as \x5C, so a name containing the text \x41 cannot be
    // confused with an escaped byte.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      one[0] = static_cast<char>(c);
      one[1] = '\0';
    } else {
      std::snprintf(one, sizeof one, "\\x%02X", c);
    }
    Append(out, length, one);
  }
  Append(out, length, ": ");
  Append(out, length, rule ? rule : "unknown failure");
  Append(out, length, "; ");
  Append(out, length, route);
  // Append stops at length 511, so the newline fits even in a cut line.
  out[length++] = '\n';
  return length;
}

void UmatMessage::Write(int element, int point, const char* name, std::size_t nameLength, const char* rule,
                        const char* route) {
  char line[kLongest];
  const std::size_t length = Format(line, element, point, name, nameLength, rule, route);
  std::size_t done = 0;
  // A short write resumes at the first unsent byte, and an interrupted one is retried.
  while (done < length) {
    const ssize_t n = ::write(STDERR_FILENO, line + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // standard error closed: nothing else to tell
    done += static_cast<std::size_t>(n);
  }
}
