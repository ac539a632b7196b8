#pragma once
// A reader's story as the station takes it when it is kept: its item is recorded as delivered.
#include "webfeeds/RssReaders.h"

inline FeedStory Delivered(FeedStory story) {
    if (story.markDelivered)
        story.markDelivered();
    return story;
}
