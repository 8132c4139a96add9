#include "join/colour_plan.h"

#include <algorithm>
#include <string>

namespace tavlora {

namespace {

constexpr std::int32_t kSrgb = -1;
// Grey and CMYK tiles: no part in the colours.
constexpr std::int32_t kNoPart = -3;

// The pixels of a tile at `origin` of `size` that fall inside the picture.
std::int64_t VisibleArea(Point origin, TileSize size, Extent picture) {
    const std::int64_t width =
        std::min<std::int64_t>(origin.x + size.width, picture.width) - std::max<std::int64_t>(origin.x, 0);
    const std::int64_t height =
        std::min<std::int64_t>(origin.y + size.height, picture.height) - std::max<std::int64_t>(origin.y, 0);
    return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

ColourPlan PlanColours(const JoinJob& job, const TileList& tiles, const HeaderScan& scan, Extent picture,
                       const std::function<void(const JoinError&)>& note) {
    ColourPlan plan;
    // Tiles without profiles: nothing to decide, and nothing to pay for.
    const bool any_broken = std::find(scan.profile_of.begin(), scan.profile_of.end(), HeaderScan::kBrokenProfile) !=
                            scan.profile_of.end();
    if (tiles.kind != TileKind::Jpeg || (scan.profiles.empty() && !any_broken)) return plan;
    const std::size_t n = scan.headers.size();

    // Which profiles Little CMS can work with, each asked once.
    std::vector<std::string> problems(scan.profiles.size());
    for (std::size_t p = 0; p < scan.profiles.size(); ++p) problems[p] = ColourProfileProblem(scan.profiles[p]);

    // Each colour tile's profile: kSrgb for none or one that cannot be used.
    std::vector<std::int32_t> profile_of(n, kNoPart);
    for (std::size_t k = 0; k < n; ++k) {
        if (scan.headers[k].components != 3) continue;
        std::int32_t p = scan.profile_of[k];
        std::string problem;
        if (p == HeaderScan::kBrokenProfile)
            problem = "its APP2 chunks are missing, repeated, out of order or miscounted";
        else if (p >= 0)
            problem = problems[static_cast<std::size_t>(p)];
        if (!problem.empty()) {
            if (note) note(JoinError(tiles.paths[k], "colour profile not used, the tile is shown as sRGB: " + problem));
            p = kSrgb;
        }
        profile_of[k] = p == HeaderScan::kNoProfile ? kSrgb : p;
    }

    std::int32_t output = kSrgb;
    if (job.format == ImageFormat::Jpeg) {
        // Area per profile, index p + 1 (0 is sRGB); the first tile of each in
        // list order settles ties.
        std::vector<std::int64_t> area(scan.profiles.size() + 1, 0);
        std::vector<std::size_t> first(scan.profiles.size() + 1, n);
        PlacementWalk walk(job.columns, job.rows, job.order == TileOrder::ByColumns);
        bool one_profile = true;
        std::int32_t seen = kNoPart;
        for (std::size_t k = 0; k < n; ++k) {
            // Upright: a turned photo covers its shown width and height.
            const TileSize size = PlacedSize(scan.headers[k], job);
            const Point origin = walk.Place(size);
            const std::int32_t p = profile_of[k];
            if (p == kNoPart) continue;
            if (seen != kNoPart && p != seen) one_profile = false;
            seen = p;
            const auto slot = static_cast<std::size_t>(p + 1);
            area[slot] += VisibleArea(origin, size, picture);
            first[slot] = std::min(first[slot], k);
        }
        if (one_profile) {
            output = seen == kNoPart ? kSrgb : seen;
        } else {
            std::size_t best = 0;
            for (std::size_t slot = 1; slot < area.size(); ++slot)
                if (area[slot] > area[best] || (area[slot] == area[best] && first[slot] < first[best])) best = slot;
            output = static_cast<std::int32_t>(best) - 1;
        }
        if (output != kSrgb) plan.output_profile = scan.profiles[static_cast<std::size_t>(output)];
    }

    // One conversion per profile that differs from the output's.
    std::vector<const ColourTransform*> from(scan.profiles.size() + 1, nullptr);
    std::vector<bool> decided(scan.profiles.size() + 1, false);
    for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t p = profile_of[k];
        if (p == kNoPart || p == output) continue;
        const auto slot = static_cast<std::size_t>(p + 1);
        if (!decided[slot]) {
            decided[slot] = true;
            std::string problem;
            std::unique_ptr<ColourTransform> transform = ColourTransform::Make(
                p == kSrgb ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(scan.profiles[slot - 1]),
                plan.output_profile, problem);
            if (!transform) {
                // Both profiles convert to and from sRGB, so this is rare
                // (memory); the tile goes in as decoded.
                if (note) note(JoinError(tiles.paths[k], "colours not converted: " + problem));
            } else if (!transform->identity()) {
                from[slot] = transform.get();
                plan.transforms.push_back(std::move(transform));
            }
        }
        if (!from[slot]) continue;
        if (plan.tile_colours.empty()) plan.tile_colours.assign(n, nullptr);
        plan.tile_colours[k] = from[slot];
    }
    return plan;
}

}  // namespace tavlora
