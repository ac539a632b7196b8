#pragma once

namespace app::controls {

// The controls of the main dialog by number: the logic and every view name a control the same way.
inline constexpr int kStaticVersion = 1000;
inline constexpr int kBoxStatus = 1002;
inline constexpr int kBoxRawData = 1005;
inline constexpr int kListServices = 1006;
inline constexpr int kCheckLoopBack = 1007;
inline constexpr int kBoxLastStory = 1008;
inline constexpr int kBoxLastRead = 1009;
inline constexpr int kBoxStoriesWritten = 1010;
inline constexpr int kBoxIndexNumber = 1011;
inline constexpr int kBoxIndexRewinds = 1012;
inline constexpr int kBoxWireFileRewinds = 1013;
inline constexpr int kBoxWritePos = 1014;
inline constexpr int kStaticStarted = 1015;
inline constexpr int kStaticIndexRebuild = 1016;
inline constexpr int kCheckMinimizeToTray = 1021;
inline constexpr int kStaticLastChecked = 1027;

} // namespace app::controls
