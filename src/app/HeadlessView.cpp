/*
 * Holds the console view. Status lines are printed from the status log's ring itself, not from the
 * text passed in, and message boxes become single lines on the error stream. The lock countdown
 * counts seconds on the monotonic clock while polling for a signal. The reopen loop retries until
 * the dialog stops or a close is requested. Nothing prints from the ring until AttachStatusRing
 * has been called.
 */
#include "app/HeadlessView.h"

#include "app/LockDialog.h"
#include "platform/Clock.h"
#include "platform/SignalWatch.h"
#include "wirefile/OpenWireFileDlg.h"

#include <algorithm>
#include <string_view>

namespace app {

namespace {
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// How often the countdown looks for a signal between its seconds.
constexpr std::uint64_t kSignalCheckMs = 50;
} // namespace

HeadlessView::HeadlessView(platform::SignalWatch* signals, std::FILE* out, std::FILE* err)
    : m_pSignals(signals), m_pOut(out), m_pErr(err) {}

// Forgets what was printed, so the next SetStatusText starts again from the ring's contents.
void HeadlessView::AttachStatusRing(std::span<const std::string> ring, const int* lastIndex) {
    m_Ring = ring;
    m_pLastIndex = lastIndex;
    m_nPrintedIndex = -1;
    m_strPrintedLine.clear();
}

void HeadlessView::Print(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void HeadlessView::SetStatusText(const std::string& /*text*/) {
    if (m_Ring.empty() || m_pLastIndex == nullptr)
        return;
    const int size = static_cast<int>(m_Ring.size());
    const int last = *m_pLastIndex;
    auto at = [&](int index) -> const std::string& { return m_Ring[static_cast<std::size_t>(index)]; };
    // The ring went round when the line printed last is gone from its slot (or, before the first
    // print, when the slot after the newest is already used): then all of it is new.
    int first = 0;
    // Nothing has been printed and the slot after the newest is empty, so the ring has not
    // wrapped: with last 4, slots 0 to 4 are new.
    int count = last + 1;
    // The last printed line still sits in its slot, so only the slots after it are new. With size
    // 100, printed 97 and last 2, first is 98 and count is (2-97+100)%100 = 5, giving slots 98,
    // 99, 0, 1, 2. When printed equals last, count is 0.
    if (m_nPrintedIndex >= 0 && at(m_nPrintedIndex) == m_strPrintedLine) {
        first = (m_nPrintedIndex + 1) % size;
        count = (last - m_nPrintedIndex + size) % size;
    } else if (m_nPrintedIndex >= 0 || !at((last + 1) % size).empty()) {
        // Here the whole ring is printed, starting from its oldest slot.
        first = (last + 1) % size;
        count = size;
    }
    std::string lines;
    for (int i = 0; i < count; ++i) {
        std::string_view line = at((first + i) % size);
        // A text's own line end is not a line of its own.
        if (line.ends_with('\n'))
            line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
        // Empty slots and lines that were only a line end print nothing.
        if (!line.empty()) {
            lines += line;
            lines += '\n';
        }
    }
    // The slot and its text are both kept, so the next call can tell whether that slot was
    // overwritten.
    m_nPrintedIndex = last;
    m_strPrintedLine = at(last);
    if (!lines.empty())
        Print(m_pOut, lines);
}

void HeadlessView::ShowMessageBox(const std::string& text, const std::string& caption) {
    Print(m_pErr, caption + ": " + text + "\n");
}

void HeadlessView::ShowSettingMessageBox(const std::string& /*text*/, const std::string& statusLine) {
    ShowMessageBox(statusLine, "Halvor32");
}

int HeadlessView::RunLockCountdown(int seconds) {
    Print(m_pErr, std::string(lock_dialog::kCaption) + ": " + lock_dialog::kText + "\n" + std::to_string(seconds) +
                      " Seconds\n");
    platform::IClock& clock = platform::Clock();
    // The deadline advances by exactly 1000 ms each second, so the time spent sleeping and
    // printing does not add up as drift.
    std::uint64_t nextSecond = clock.MonotonicMs() + 1000;
    int secondsLeft = seconds;
    for (;;) {
        // Wait(0) only polls. A pending signal answers the countdown as Exit (kIdCancel).
        if (m_pSignals != nullptr && m_pSignals->Wait(0) != 0)
            return kIdCancel;
        const std::uint64_t now = clock.MonotonicMs();
        if (now < nextSecond) {
            // Sleeps at most 50 ms, so a signal is seen within about that time.
            clock.SleepMs(static_cast<std::uint32_t>(std::min(kSignalCheckMs, nextSecond - now)));
            continue;
        }
        nextSecond += 1000;
        // With seconds 60, the screen shows 60, then 59 down to 1, and kIdOk returns after 60
        // seconds without printing 0. A value of 0 or less still waits one second.
        if (--secondsLeft <= 0)
            return kIdOk;
        Print(m_pErr, std::to_string(secondsLeft) + " Seconds\n");
    }
}

bool HeadlessView::CloseRequested() const { return m_pSignals != nullptr && m_pSignals->Pending(); }

void HeadlessView::RunReopenWireFile(platform::IReopenDialog& dialog) {
    platform::IClock& clock = platform::Clock();
    for (;;) {
        if (CloseRequested())
            return;
        const bool goesOn = dialog.OnTimer();
        const std::uint64_t now = clock.MonotonicMs();
        // The first pass always prints; after that the texts print at most once per kReopenPrintMs
        // while the dialog ticks.
        if (!m_bReopenPrinted || now - m_nReopenPrintedMs >= kReopenPrintMs) {
            Print(m_pErr, std::string(COpenWireFileDlg::kCaption) + ": " + dialog.TryAgainText() + " " +
                              dialog.TryingForText() + "\n");
            m_bReopenPrinted = true;
            m_nReopenPrintedMs = now;
        }
        // The loop ends when the dialog says it is done or WaitUnlessClosing reports false.
        if (!goesOn || !WaitUnlessClosing(platform::IReopenDialog::kTickMs))
            return;
    }
}

} // namespace app
