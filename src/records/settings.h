// The settings of a session or of one of its connections: connection data,
// credentials, dialect and printing flags (records/session.h). They hold their
// initial values until the host sets them, and nothing is persisted.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text.h"

namespace velto {

struct DriverSettings {
    std::int32_t StringWidth = 29;
    bool needXReportWithZReport = true;
    bool needPrintCycleOpen = true;
    bool needPrintCycleClose = true;
    bool debugOutput = true;
    std::int32_t HTTPConnectTimeout = 10;
    std::int32_t HTTPDataTransferTimeout = 60;
    bool equiring = false;
    bool use105Version = false;
    std::string Login = "su";
    std::string Password = "47";
    // The bundled simulator's address: an unconfigured driver never leaves the machine.
    std::string BasicURL = "http://127.0.0.1:8088";
    std::string ClientID = "507416";
    WideString DeviceID = WideString{'1', '2', '3', '4', '5', '6', '7', '8'};
    std::string bankLogin;
    std::string bankPassword;
    std::string debugOutputPath;
};

}  // namespace velto
