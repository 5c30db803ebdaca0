#pragma once
#include <string>

namespace nConfig {

// Scheme and host of the archive service, without a trailing "/". A
// placeholder under a reserved example host until set from the settings.
const std::string& GetArchiveUrl();
void SetArchiveUrl(const std::string& url);

}  // namespace nConfig
