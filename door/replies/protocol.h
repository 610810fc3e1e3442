// The protocol selection dialogue (command T). The catalogue it chooses
// from is the session's (door/session/protocol_catalogue.h).
#pragma once

#include "door/session/protocol_catalogue.h"

struct Door;

void SelectProtocol(Door& door);
