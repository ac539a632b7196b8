#pragma once
// The stories a headless station left in its wire file, read back frame by frame, and the rows of
// a test's table they must match.
#include "HeadlessStation.h"
#include "wirefile/WireBytes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace e2e {

// One story of the wire file: its header and its text as the frames hold it.
struct Stored {
    wirebytes::Header header;
    std::string text;
};

// Every story after the store's first, in frame order.
std::vector<Stored> StoredStories(const std::string& data);

// A story sent down a wire or dropped as a file, and what the wire file must show of it.
struct Row {
    std::string bytes;
    bool kept;
    char priority;
    char category;
    std::string slug;
    int storyStart;
    int bodyStart = 0;
};

// The stored stories of `wireType`, in order, against the kept rows.
void ExpectStoredRows(const std::vector<Stored>& stored, int wireType, const std::vector<Row>& rows);

// The "Received ..." lines of the daily log.
std::size_t ReceivedCount(const StationFolder& station);

} // namespace e2e
