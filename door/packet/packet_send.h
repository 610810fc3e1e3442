// Finishing a download: the control file and pointer file, the archiver,
// and the transfer to the caller (or the local packet directory).
#pragma once

#include <cstdint>
#include <string>

struct Door;
struct PacketBuild;

// Outcome statuses of one send besides the batch file's own return code.
constexpr int SEND_OK = 0;
constexpr int SEND_PACKET_MISSING = 1;
constexpr int SEND_NOT_ENOUGH_TIME = 12;

// Adds the screens, CONTROL.DAT and the pointer file, compresses the packet
// and sends it; keeps the caller's advanced pointers only on success.
void CompressAndSendPacket(Door& door, PacketBuild& build);

// Estimated minutes to send `kilobytes` at the connect speed, as text with
// one decimal (".0", "7.8", "12.3").
std::string EstimateTransferTime(int64_t kilobytes, int32_t connectSpeed);

// Whether the minutes left allow a transfer of the estimated minutes plus
// one minute to spare.
bool EnoughTimeForTransfer(int minutesLeft, const std::string& estimate);

// The archiver's command: the ZIP setting, " -ex" or " -es" when it names
// PKZIP without an -e option, then the packet and "@" + the list file
// (quoted host paths) and the redirection of its screen output.
std::string CompressionCommand(const std::string& zipSetting, int32_t connectSpeed,
                               const std::string& packetPath, const std::string& listPath);
