#pragma once

// The tray dialog's state without a display: when the tray icon and the taskbar button are shown
// and what the minimize command does. The window applies the answers. Modes: 0 always, 1 never,
// 2 only while minimized, 3 only while not minimized.
class CTrayModes {
public:
    static constexpr int kShowAlways = 0;
    static constexpr int kShowNever = 1;
    static constexpr int kShowWhenMinimized = 2;
    static constexpr int kShowWhenNotMinimized = 3;

    enum class MinimizeAction {
        Ignore,    // neither icon nor button would remain: the window stays as it is
        Hide,      // the taskbar button goes while minimized: hide the window instead
        Minimize,  // the ordinary minimize
    };

    // Without a notification area the icon can never be shown, so the taskbar button always
    // stays: a minimized window must remain reachable.
    explicit CTrayModes(bool trayAvailable = true) : m_bTrayAvailable(trayAvailable) {}

    // False when the mode is the one already set (nothing changes on screen).
    bool SetTrayIconMode(int mode);
    bool SetTaskbarMode(int mode);
    int IconMode() const { return m_nIconMode; }
    int TaskbarMode() const { return m_nTaskbarMode; }
    bool TrayAvailable() const { return m_bTrayAvailable; }

    bool IconShown() const;
    bool TaskbarButtonShown() const;
    bool IsMinimized() const { return m_bMinimized; }

    // The minimize command; sets the minimized state unless ignored.
    MinimizeAction OnMinimize();
    // Restore, from the window or the tray icon.
    void OnRestore() { m_bMinimized = false; }

private:
    int EffectiveIconMode() const { return m_bTrayAvailable ? m_nIconMode : kShowNever; }
    int EffectiveTaskbarMode() const { return m_bTrayAvailable ? m_nTaskbarMode : kShowAlways; }

    int m_nIconMode = kShowAlways;
    int m_nTaskbarMode = kShowAlways;
    bool m_bMinimized = false;
    bool m_bTrayAvailable;
};
