#pragma once
// Names of the application life-cycle notifications. They live here, below the UI layer,
// so that core code can observe the life cycle without depending on ui.

namespace fnd {

constexpr const char* kApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunchingNotification";
constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";

}  // namespace fnd
