// The door prompt and its commands.
#pragma once

struct Door;

void MainLoop(Door& door);
void ShowMainMenu(Door& door);
void ShowTimeLeft(Door& door);
