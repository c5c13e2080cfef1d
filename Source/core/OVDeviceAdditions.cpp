/*
 * Both answers are read from the current device at each call.
 */
#include "Source/core/OVDeviceAdditions.h"

std::string ovUniqueDeviceIdentifier() { return ui::Device::current()->identifierForVendor(); }

ui::DeviceOrientation ovLastLandscapeOrientation() { return ui::Device::current()->lastLandscapeOrientation(); }
