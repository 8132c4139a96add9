// Which colours the joined picture is in, and which tiles are converted
// into them. Only colour JPEG tiles take part: grey and CMYK tiles, and BMP
// tiles, go in as decoded. A tile without a profile, or with one that Little
// CMS cannot read, counts as sRGB.
//
// - JPEG output: when every colour tile is in the same profile, the picture
//   carries it and no pixel changes. Otherwise the picture takes the profile
//   that covers most of its area (each tile counts the part of its rectangle
//   inside the picture; of equal areas, the profile met first in list order
//   wins), and every tile in another profile is converted into it. sRGB as
//   the picture's profile is carried as no profile, as before.
// - BMP output carries no profile: every tile not in sRGB is converted to it.
//
// A conversion that changes no pixel (two profiles that show colours alike)
// is left out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "formats/colour_transform.h"
#include "join/join.h"
#include "join/layout.h"
#include "join/stream_join.h"
#include "join/tile_list.h"

namespace tavlora {

struct ColourPlan {
    // The profile the JPEG output carries; empty: none.
    std::vector<std::uint8_t> output_profile;
    // Per tile, its conversion or null; empty when no tile is converted.
    std::vector<const ColourTransform*> tile_colours;
    // The conversions, one per profile converted from.
    std::vector<std::unique_ptr<ColourTransform>> transforms;
};

// The plan for `job` over the tiles whose headers and profiles `scan` holds
// (complete), placed on a picture of size `picture`. A profile that Little
// CMS cannot read is reported to `note`, once for each tile that carries it,
// and the join goes on.
ColourPlan PlanColours(const JoinJob& job, const TileList& tiles, const HeaderScan& scan, Extent picture,
                       const std::function<void(const JoinError&)>& note);

}  // namespace tavlora
