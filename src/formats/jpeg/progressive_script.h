// The frame and the scans of the progressive JPEG output, as libjpeg sets
// them up for the output's settings (jpeg_set_defaults, jpeg_set_quality,
// jpeg_simple_progression): read from libjpeg, not restated, so that the
// scans coded here are the ones libjpeg would code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavlora {

struct ProgressiveComponent {
    int id = 0;
    int h_samp = 1;
    int v_samp = 1;
    int dc_table = 0;
    int ac_table = 0;
    // Blocks of the component inside the picture, and with the padding of
    // whole MCUs (which only interleaved scans code).
    std::int32_t blocks_wide = 0;
    std::int32_t blocks_high = 0;
    std::int32_t padded_blocks_wide = 0;
    std::int32_t padded_blocks_high = 0;
};

struct ProgressiveScan {
    std::vector<int> components;  // indexes into ProgressiveScript::components
    int ss = 0;                   // first and last coefficient (zig-zag order)
    int se = 0;
    int ah = 0;  // successive approximation: previous and current low bit
    int al = 0;
};

struct ProgressiveScript {
    std::vector<ProgressiveComponent> components;
    int max_h_samp = 1;
    int max_v_samp = 1;
    std::int32_t mcus_wide = 0;
    std::int32_t mcus_high = 0;
    std::vector<ProgressiveScan> scans;
};

// Throws JoinError naming `path` when libjpeg refuses the settings.
ProgressiveScript OutputProgressiveScript(std::int32_t width, std::int32_t height, int quality,
                                          const std::string& path);

}  // namespace tavlora
