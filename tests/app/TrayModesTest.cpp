// When the tray icon and the taskbar button show, and what minimizing does, for every mode.
#include "app/TrayModes.h"

#include <gtest/gtest.h>

namespace {

using Action = CTrayModes::MinimizeAction;
constexpr Action kIgnore = Action::Ignore, kHide = Action::Hide, kMinimize = Action::Minimize;

// What minimizing does, by icon mode (rows) and taskbar mode (columns): 0 always, 1 never,
// 2 only while minimized, 3 only while not minimized.
constexpr Action kMinimizeActions[4][4] = {
    /* icon 0 */ {kMinimize, kHide, kMinimize, kHide},
    /* icon 1 */ {kMinimize, kIgnore, kMinimize, kIgnore},
    /* icon 2 */ {kMinimize, kHide, kMinimize, kHide},
    /* icon 3 */ {kMinimize, kIgnore, kMinimize, kIgnore},
};

TEST(TrayModesTest, IconAndButtonFollowTheirModeAndTheMinimizedState) {
    struct Case {
        int mode;
        bool shownNormal;
        bool shownMinimized;
    };
    const Case cases[] = {{0, true, true}, {1, false, false}, {2, false, true}, {3, true, false}};
    for (const Case& icon : cases) {
        for (const Case& button : cases) {
            SCOPED_TRACE(testing::Message() << "icon mode " << icon.mode << ", taskbar mode " << button.mode);
            CTrayModes tray;
            tray.SetTrayIconMode(icon.mode);
            tray.SetTaskbarMode(button.mode);
            EXPECT_EQ(tray.IconShown(), icon.shownNormal);
            EXPECT_EQ(tray.TaskbarButtonShown(), button.shownNormal);

            const Action action = tray.OnMinimize();
            // The table gives the expected action. For example, icon mode 1 with taskbar mode 1
            // gives Ignore, and icon mode 0 with taskbar mode 1 gives Hide.
            EXPECT_EQ(action, kMinimizeActions[icon.mode][button.mode]);
            // The window counts as minimized exactly when the action is not Ignore, so an ignored
            // minimize leaves the state unchanged.
            EXPECT_EQ(tray.IsMinimized(), action != Action::Ignore);
            // Shown-while-minimized flags are checked only when the minimize took effect, since
            // after Ignore the window is still in its normal state.
            if (action != Action::Ignore) {
                EXPECT_EQ(tray.IconShown(), icon.shownMinimized);
                EXPECT_EQ(tray.TaskbarButtonShown(), button.shownMinimized);
            }

            // Restoring in every case, even after Ignore, must bring both the icon and the button
            // back to their not-minimized visibility.
            tray.OnRestore();
            EXPECT_FALSE(tray.IsMinimized());
            EXPECT_EQ(tray.IconShown(), icon.shownNormal);
            EXPECT_EQ(tray.TaskbarButtonShown(), button.shownNormal);
        }
    }
}

TEST(TrayModesTest, WithoutATrayTheButtonStaysAndMinimizeIsOrdinary) {
    for (int iconMode = 0; iconMode < 4; ++iconMode) {
        for (int taskbarMode = 0; taskbarMode < 4; ++taskbarMode) {
            // When constructed with false, all 16 mode pairs minimize in the ordinary way: the
            // icon stays hidden and the button stays shown.
            CTrayModes tray(false);
            tray.SetTrayIconMode(iconMode);
            tray.SetTaskbarMode(taskbarMode);
            EXPECT_EQ(tray.OnMinimize(), Action::Minimize) << iconMode << "," << taskbarMode;
            EXPECT_FALSE(tray.IconShown());
            EXPECT_TRUE(tray.TaskbarButtonShown());
        }
    }
}

TEST(TrayModesTest, SettingTheSameModeChangesNothing) {
    CTrayModes tray;
    // The setters return true only when the mode changes. Both modes start at kShowAlways, so
    // setting it again returns false, and so does repeating kShowNever.
    EXPECT_FALSE(tray.SetTrayIconMode(CTrayModes::kShowAlways));
    EXPECT_TRUE(tray.SetTrayIconMode(CTrayModes::kShowNever));
    EXPECT_FALSE(tray.SetTrayIconMode(CTrayModes::kShowNever));
    EXPECT_FALSE(tray.SetTaskbarMode(CTrayModes::kShowAlways));
    EXPECT_TRUE(tray.SetTaskbarMode(CTrayModes::kShowWhenMinimized));
    EXPECT_EQ(tray.IconMode(), CTrayModes::kShowNever);
    EXPECT_EQ(tray.TaskbarMode(), CTrayModes::kShowWhenMinimized);
}

} // namespace
