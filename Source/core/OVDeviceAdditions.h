#pragma once
// What the application asks of the device.

#include "Platform/UI/Device.h"

#include <string>

// The device's identifier for this vendor as UUID text: the client id sent to servers.
std::string ovUniqueDeviceIdentifier();

// The last landscape side the device reported; landscape left before any.
ui::DeviceOrientation ovLastLandscapeOrientation();
