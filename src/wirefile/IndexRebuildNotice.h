#pragma once

// Where the wire file tells the station what its index check found: the station shows it to the
// operator, the wire file does not know how.
class IIndexRebuildNotice {
public:
    virtual ~IIndexRebuildNotice() = default;
    // false once the index checked out, true as a rebuild of it begins.
    virtual void OnIndexRebuild(bool rebuilding) = 0;
};
