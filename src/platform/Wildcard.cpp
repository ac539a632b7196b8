/*
 * Matches names to masks by one pass in Glob, comparing letters without ASCII case;
 * MatchesWildcard adds the trailing ".*" rule.
 */
#include "platform/Wildcard.h"

#include "platform/FileSystem.h"

namespace platform {

namespace {

bool SameLetter(char a, char b) { return AsciiLower(a) == AsciiLower(b); }

// Greedy with one back-track point: the last '*' seen takes one more character on a mismatch.
bool Glob(std::string_view name, std::string_view mask) {
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t starMask = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || SameLetter(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            // Restarts the mask just after the last '*' and lets that star take one more name
            // character; "*b" against "ab" fails at 'a', then retries from n=1 and matches.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" takes "abc".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

} // namespace

bool MatchesWildcard(std::string_view name, std::string_view mask) {
    if (Glob(name, mask))
        return true;
    // Retries with ".*" cut off only for a dotless name, e.g. "*.*" becomes "*" for "README".
    return mask.ends_with(".*") && name.find('.') == std::string_view::npos && Glob(name, mask.substr(0, mask.size() - 2));
}

} // namespace platform
