// The workbench page's files (ui/), built into the simulator so that the page
// needs nothing from outside the till.
#pragma once

#include <cstddef>
#include <string_view>

namespace sim {

struct UiAsset {
    const char* name;  // as under ui/: "index.html"
    const unsigned char* data;
    std::size_t size;
};

// The generated table (ui_assets.cpp in the build tree).
extern const UiAsset kUiAssets[];
extern const std::size_t kUiAssetCount;

}  // namespace sim
