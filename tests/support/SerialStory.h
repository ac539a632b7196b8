#pragma once
// An AP-style story as a serial wire sends it, whose slug the station stores and reports as
// "Received SLUG".
#include <string>

namespace testsupport {

inline std::string SerialApStory(const std::string& slug) {
    return "\x16\x16\x01" "a0417\x1fr w BC-\nU I " + slug + " 04-11 0123\r\n\x02" "Body of " + slug + ".\r\n\x04";
}

} // namespace testsupport
