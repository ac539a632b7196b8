/*
 * Decides from the two modes and the minimized flag whether the tray icon and the taskbar button
 * show, and what minimize should do. The setters report whether a mode changed, and OnMinimize
 * sets the flag that the shown checks read.
 */
#include "app/TrayModes.h"

namespace {

bool ShownIn(int mode, bool minimized) {
    // For example, mode 2 with the window not minimized gives false.
    return !(mode == CTrayModes::kShowNever || (mode == CTrayModes::kShowWhenMinimized && !minimized) ||
             (mode == CTrayModes::kShowWhenNotMinimized && minimized));
}

bool GoneWhileMinimized(int mode) {
    // These are the modes under which the item disappears once the window is minimized.
    return mode == CTrayModes::kShowNever || mode == CTrayModes::kShowWhenNotMinimized;
}

} // namespace

bool CTrayModes::SetTrayIconMode(int mode) {
    if (mode == m_nIconMode)
        return false;
    m_nIconMode = mode;
    return true;
}

bool CTrayModes::SetTaskbarMode(int mode) {
    if (mode == m_nTaskbarMode)
        return false;
    m_nTaskbarMode = mode;
    return true;
}

bool CTrayModes::IconShown() const { return ShownIn(EffectiveIconMode(), m_bMinimized); }

bool CTrayModes::TaskbarButtonShown() const { return ShownIn(EffectiveTaskbarMode(), m_bMinimized); }

CTrayModes::MinimizeAction CTrayModes::OnMinimize() {
    // For example, icon mode 3 with taskbar mode 3 gives Ignore, and icon mode 2 with taskbar mode
    // 3 gives Hide.
    if (GoneWhileMinimized(EffectiveIconMode()) && GoneWhileMinimized(EffectiveTaskbarMode()))
        return MinimizeAction::Ignore;
    m_bMinimized = true;
    return GoneWhileMinimized(EffectiveTaskbarMode()) ? MinimizeAction::Hide : MinimizeAction::Minimize;
}
