/*
 * Makes random hex secrets and compares a client's value with one without stopping at the first
 * difference.
 */
#include "classroom/token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

std::string token_random() {
  uint8_t bytes[16];
  size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop fetches the rest.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes from the kernel");
    got += size_t(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool token_matches(std::string_view given, std::string_view secret) {
  // Every byte of the secret is looked at whatever the given value holds.
  unsigned diff = given.size() != secret.size();
  for (size_t i = 0; i < secret.size(); ++i) {
    const unsigned char g = i < given.size() ? given[i] : 0;
    diff |= g ^ static_cast<unsigned char>(secret[i]);
  }
  return diff == 0;
}
