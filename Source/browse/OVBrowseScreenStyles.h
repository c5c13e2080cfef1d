#pragma once
// Makes the browse screens' stylesheet properties known (row and tile heights of the folder list
// and grid; the home screen's menu, front pane and download queue) together with their cells'.
// Safe to call repeatedly.

void ovRegisterBrowseScreenStyles();
