// The transfer protocol catalogue: PROTOCOL.KX and PROTOCOL.LST.
#pragma once

#include <string>

struct Door;

struct ProtocolState {
  std::string protocolName = "NONE!";
};

void LookUpProtocolName(Door& door);
void SelectProtocol(Door& door);
