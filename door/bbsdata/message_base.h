// A conference's message base: message file of 128-byte blocks and index.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/files.h"

struct Door;

constexpr int MESSAGE_BLOCK = 128;

struct MessageBase {
  platform::DosFile messages;
  platform::DosFile index;
  int32_t highMessage = 0;
  int32_t lowMessage = 0;
  int32_t activeCount = 0;
  std::array<uint8_t, 6> kept{};  // header bytes 12 to 17
  // Buffers of the last ReadMessage.
  std::array<uint8_t, MESSAGE_BLOCK> header{};
  std::string text;
};
