// QR codes as SVG pictures, for the paper tape on the workbench page. The one
// place that knows the QR library.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// An SVG picture of `content` as a QR code (error correction M, byte mode,
// a quiet zone of four modules), or an empty string when the content does not
// fit into any QR code.
std::string qrSvg(std::string_view content);

}  // namespace sim
