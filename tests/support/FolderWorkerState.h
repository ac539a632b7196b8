#pragma once
// What a watched folder's worker keeps, as tests see it: the files its scans saw, its idle
// countdown, its last delete. The worker alone touches them: look only while the input is idle
// (IServiceInput::WaitIdle, as the polls of FolderPolls.h leave it). Shipped programs have none
// of it. Header-only, so that the fuzz programs can use it without the test support library.
#include "capture/ComWireService.h"
#include "capture/FolderInput.h"

#include <cstdint>
#include <vector>

// The input's rounds, which only the input and its worker reach otherwise.
class FolderInputTestAccess {
public:
    static const std::vector<tagSCAN_TWICE_FILES>& ScanTwiceFiles(const CFolderInput& input) {
        return input.m_pRounds->m_ScanTwiceFiles;
    }
    static std::uint8_t Idle(const CFolderInput& input) { return input.m_pRounds->m_bIdle; }
    static bool DeleteFailed(const CFolderInput& input) { return input.m_pRounds->m_bDeleteFailed; }
};

namespace testsupport {

inline const CFolderInput& FolderInputOf(const CComWireService& service) {
    return dynamic_cast<const CFolderInput&>(*service.Input());
}

// The files seen in the service's folder.
inline const std::vector<tagSCAN_TWICE_FILES>& ScanTwiceFiles(const CComWireService& service) {
    return FolderInputTestAccess::ScanTwiceFiles(FolderInputOf(service));
}

// No file was ready at the last choice: 1, else 0.
inline std::uint8_t FolderIdle(const CComWireService& service) { return FolderInputTestAccess::Idle(FolderInputOf(service)); }

// The file last read from the folder stayed there: it could not be deleted.
inline bool FolderDeleteFailed(const CComWireService& service) {
    return FolderInputTestAccess::DeleteFailed(FolderInputOf(service));
}

} // namespace testsupport
