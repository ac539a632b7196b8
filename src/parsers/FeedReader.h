#pragma once
#include <string_view>

class CAPService;

// What a feed or now-playing wire type runs in CAPService in place of the header parse: its
// settings and its parse. The app makes one from the reader its type's row names; what a reader
// keeps between stories (item pages on their way, GUIDs seen) lives in it.
class IFeedReader {
public:
    virtual ~IFeedReader() = default;

    // Every key of the service's section but the base's, in the order they are written back.
    virtual void ReadSettings(CAPService& service) = 0;
    // One of the service's ways out, or kParseWaiting while an item page is on its way.
    virtual int Parse(CAPService& service, std::string_view text) = 0;
    // The last parse said kParseWaiting and the page is not yet in.
    virtual bool AwaitingPage() const { return false; }
    // True once the awaited page (or file work) is in, which ends the wait.
    virtual bool PageArrived() { return true; }
    // At every read of the service: the status lines of work done off the tick since.
    virtual void ReportDoneWork() {}
    virtual void RequestStop() {}
    // False when work off the tick had to be left behind, still running.
    virtual bool Stop() { return true; }
};
