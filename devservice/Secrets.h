#pragma once

#include <string>

namespace devservice {

// Random values from the kernel's CSPRNG.
std::string randomHex(std::size_t bytes);
// An 8-character code from an alphabet without look-alikes (no 0/O, 1/I/L).
std::string randomLinkCode();
// Upper-case, with spaces and dashes removed, so "abcd-efgh" finds "ABCDEFGH".
std::string normaliseLinkCode(const std::string& typed);

}  // namespace devservice
