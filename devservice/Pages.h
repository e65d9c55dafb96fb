#pragma once

#include "devservice/Store.h"

#include <string>
#include <vector>

// The service's HTML pages. Every value from a request or the store is escaped.
namespace devservice::pages {

std::string escape(const std::string& text);

std::string home(const std::vector<Meeting>& meetings, const std::vector<AccessKey>& keys);
std::string linkConfirm(const std::string& code, const std::string& email);
std::string linkUnknown(const std::string& code);
std::string linkDone(const std::string& email);
std::string setup(const std::string& baseURL, const std::string& email, const std::string& newKey);

}  // namespace devservice::pages
