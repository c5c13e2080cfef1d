#pragma once

// Plugs the services of every subsystem into the launch sequence.
void wireLaunchServices();
