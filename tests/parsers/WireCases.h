#pragma once
// Tables of stories per wire: each story is fed as the pipeline meets it and its cut and parse
// compared with the table.
#include "capture/WireService.h"
#include "support/ControlChars.h"
#include "support/ServiceContext.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace wirecases {

using namespace controlchars;

// The parses need nothing of the station; services are made with one all the same.
testsupport::ServiceContext& Station();

// Loads a story as the pipeline meets it: after an earlier one, a reset, then byte by byte through
// AddChar. Returns the number of bytes fed when AddChar first reported the story complete (0 when
// it never did); the story is then marked complete in any case.
std::size_t LoadAfter(CWireService& service, const std::string& earlier, const std::string& bytes);

// The offset of `part` in `text` as a story offset.
int Pos(const std::string& text, const std::string& part);

using MakeService = std::function<std::unique_ptr<CWireService>()>;

// One story of a wire and what its parse must give.
struct StoryCase {
    std::string name;
    std::string bytes;  // as the wire sends them, the end marker last
    char priority;
    char category;
    std::string slug;
    int storyStart;
    int bodyStart;
    bool kept;
    std::vector<std::string> before = {};  // stories the same service parsed first
    // Set by Table: the service, and a longer earlier story whose bytes stay in the buffer, so a
    // rule that read past the story's end would find a header there.
    MakeService make = {};
    std::string earlier = {};
};
void PrintTo(const StoryCase& c, std::ostream* os);

std::vector<StoryCase> Table(const MakeService& make, const std::string& earlier, std::vector<StoryCase> cases);

// Parses the stories before, then the case's story on one service: the story ends at its last byte
// and parses as the case says.
void ExpectStory(CWireService& service, const StoryCase& c);

class WireParseTest : public ::testing::TestWithParam<StoryCase> {};

inline std::string CaseName(const ::testing::TestParamInfo<StoryCase>& info) { return info.param.name; }

} // namespace wirecases
