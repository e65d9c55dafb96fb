/*
 * Produces random values read from the kernel with getrandom: hex strings of a chosen byte count,
 * and 8-character link codes drawn evenly from a 31-character alphabet. It also reduces what a
 * person types to the stored form of a code. Both generators get their bytes from one helper that
 * keeps reading until its buffer is full.
 */
#include "devservice/Secrets.h"

#include <cctype>
#include <stdexcept>
#include <sys/random.h>
#include <vector>

namespace devservice {

namespace {
std::vector<unsigned char> randomBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom may return fewer bytes than asked for, so each pass fills the rest from where the
    // last one stopped; a negative result throws.
    const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) throw std::runtime_error("getrandom failed");
    filled += std::size_t(got);
  }
  return bytes;
}
}  // namespace

std::string randomHex(std::size_t bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : randomBytes(bytes)) {
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

std::string randomLinkCode() {
  static const std::string alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  std::string code;
  // Rejection sampling keeps every letter equally likely.
  while (code.size() < 8) {
    for (unsigned char b : randomBytes(16)) {
      // With 31 characters, 256 % 31 is 8, so bytes 248 to 255 are skipped; the other 248 values
      // map onto each character exactly 8 times.
      if (b >= 256 - 256 % alphabet.size()) continue;
      code += alphabet[b % alphabet.size()];
      if (code.size() == 8) break;
    }
  }
  return code;
}

std::string normaliseLinkCode(const std::string& typed) {
  std::string code;
  for (char c : typed) {
    if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
    code += char(std::toupper(static_cast<unsigned char>(c)));
  }
  return code;
}

}  // namespace devservice
