/*
 * Default waits for a view: it sleeps on the station's clock in slices of at most one reopen tick,
 * and it ticks the reopen dialog until the dialog ends or a close is requested.
 */
#include "platform/DialogView.h"

#include "platform/Clock.h"

#include <algorithm>

namespace platform {

bool IDialogView::WaitUnlessClosing(std::uint32_t ms) {
    // In slices, so a close request is seen within one.
    IClock& clock = Clock();
    for (std::uint32_t left = ms; left > 0;) {
        if (CloseRequested())
            return false;
        const std::uint32_t slice = std::min(left, IReopenDialog::kTickMs);
        clock.SleepMs(slice);
        left -= slice;
    }
    return !CloseRequested();
}

void IDialogView::RunReopenWireFile(IReopenDialog& dialog) {
    while (!CloseRequested() && dialog.OnTimer() && WaitUnlessClosing(IReopenDialog::kTickMs)) {
    }
}

} // namespace platform
