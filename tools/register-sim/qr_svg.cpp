#include "qr_svg.h"

#include <memory>

#include <qrencode.h>

namespace sim {

std::string qrSvg(std::string_view content) {
    // The largest QR code holds 2953 bytes; a text document's may be longer.
    if (content.size() > 2953) {
        return {};
    }
    // QRencode_encodeData takes the bytes as they are: a NUL among them is data.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(content.size()),
                          reinterpret_cast<const unsigned char*>(content.data()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) {
        return {};
    }
    constexpr int kQuiet = 4;
    const int width = code->width;
    const int side = width + 2 * kQuiet;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      std::to_string(side) + " " + std::to_string(side) +
                      "\" shape-rendering=\"crispEdges\"><rect width=\"" + std::to_string(side) +
                      "\" height=\"" + std::to_string(side) +
                      "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // Bit 0 of each module byte: dark.
            if ((code->data[y * width + x] & 1) != 0) {
                svg += "M" + std::to_string(x + kQuiet) + " " + std::to_string(y + kQuiet) +
                       "h1v1h-1z";
            }
        }
    }
    svg += "\"/></svg>";
    return svg;
}

}  // namespace sim
