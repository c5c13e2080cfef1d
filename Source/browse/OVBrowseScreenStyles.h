#pragma once
// Makes the folder screens' stylesheet properties known (row and tile heights of the list and
// the grid) together with their cells'. Safe to call repeatedly.

void ovRegisterBrowseScreenStyles();
