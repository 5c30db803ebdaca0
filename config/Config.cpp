#include "config/Config.h"

namespace nConfig {

namespace {
// Set once at start-up, before any search runs; read without a lock after.
std::string sArchiveUrl = "http://tapevault.example";
}  // namespace

const std::string& GetArchiveUrl() { return sArchiveUrl; }

void SetArchiveUrl(const std::string& url) { sArchiveUrl = url; }

}  // namespace nConfig
