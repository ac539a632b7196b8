#pragma once
#include <memory>

#include "parsers/FeedReader.h"

class IServiceContext;

// The reader of the feed or now-playing type, by the reader its row names; null for the types
// whose row names none and anything outside 0..127.
std::unique_ptr<IFeedReader> CreateFeedReader(int wireType, IServiceContext& context);
