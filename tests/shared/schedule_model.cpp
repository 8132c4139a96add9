/*
 * Checks a BandSchedule against a simple model of threads that take steps, finish them and write
 * bands. Model paints the expected picture once, then gives the possible moves from a RunState and
 * tests the rules on each. A RunState holds its own copy of the schedule, so branches do not
 * disturb each other. Explorer follows the branches depth first and remembers finished states,
 * while RunOneOrder follows one chosen path through the same checks. A broken rule ends the run
 * with a text that gives the case and the moves leading to it.
 */
#include "schedule_model.h"

#include <algorithm>
#include <compare>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

namespace tavlora::testing {

namespace {

// Both markers are negative, so they cannot be mistaken for tile numbers, and they differ so that
// a band written without its fill fails the comparison wherever no tile covers it.
constexpr std::int32_t kWhite = -1;
constexpr std::int32_t kNothing = -2;  // no fill, no tile: what an unfilled band buffer holds

std::string StepName(const BandStep& s) {
    std::ostringstream out;
    if (s.kind == BandStep::kFill) {
        out << "fill b" << s.band;
        return out.str();
    }
    out << "t" << s.tile;
    if (s.band == kNoBand)
        out << " whole";
    else
        out << " b" << s.band << " rows " << s.first_row << "+" << s.rows;
    if (s.opens) out << " open";
    if (s.finishes) out << " end";
    return out.str();
}

// Everything that one order of moves has led to.
struct RunState {
    BandSchedule schedule;
    // Kept sorted, so that taking the same steps in another order leads to an equal state.
    std::vector<BandStep> running;  // handed out, not done
    std::int64_t written = 0;
    std::vector<std::int32_t> rows_read;
    std::vector<std::uint8_t> opened;
    std::vector<std::uint8_t> finished;
    // Tile numbers drawn into each band not yet written (row by row).
    std::vector<std::vector<std::int32_t>> bands;
    std::int64_t work = 0;
    std::int64_t notices = 0;
    // The order over all fields makes a state usable as a map key. A new field that affects later
    // moves or checks belongs in this comparison, or states that differ would be merged.
    auto operator<=>(const RunState&) const = default;
};

struct Successor {
    std::string move;
    RunState state;
};

class Model {
public:
    // Keeps a reference to the case, which must outlive the model. The band count rounds up: 10
    // rows in bands of 4 give (10 + 3) / 4 = 3 bands. Tiles are painted in list order, so where
    // they overlap the later one stays on the canvas.
    explicit Model(const ScheduleCase& c)
        : c_(c),
          width_(c.picture.width),
          band_count_(c.picture.width > 0 ? (c.picture.height + c.band_rows - 1) / c.band_rows : 0),
          canvas_(static_cast<std::size_t>(c.picture.width * c.picture.height), kWhite) {
        for (std::size_t k = 0; k < c.tiles.size(); ++k) {
            const PlacedTile& t = c.tiles[k];
            if (t.size.width <= 0 || t.size.height <= 0) continue;
            // Counts the tile's full area, also what lies outside the picture, to match the work
            // that Finish adds up.
            total_work_ += std::int64_t{t.size.width} * t.size.height;
            for (std::int64_t y = std::max<std::int64_t>(t.origin.y, 0);
                 y < std::min<std::int64_t>(t.origin.y + t.size.height, c.picture.height); ++y)
                for (std::int64_t x = std::max<std::int64_t>(t.origin.x, 0);
                     x < std::min<std::int64_t>(t.origin.x + t.size.width, width_); ++x)
                    canvas_[static_cast<std::size_t>(y * width_ + x)] = static_cast<std::int32_t>(k);
        }
    }

    RunState Start() const {
        const std::size_t n = c_.tiles.size();
        RunState s{BandSchedule(c_.picture, c_.tiles, c_.band_rows, c_.open_bands),
                   {},
                   0,
                   std::vector<std::int32_t>(n, 0),
                   std::vector<std::uint8_t>(n, 0),
                   std::vector<std::uint8_t>(n, 0),
                   {},
                   0,
                   0};
        // The last band may be shorter: with 10 rows in bands of 4, band 2 has 10 - 8 = 2 rows.
        for (std::int64_t b = 0; b < band_count_; ++b)
            s.bands.emplace_back(static_cast<std::size_t>(BandRows(b) * width_), kNothing);
        // The count before any step is the starting point for the rule that notices due do not go
        // down.
        s.notices = s.schedule.NoticesDue();
        return s;
    }

    // The moves possible in `s` and where each leads; a rule broken on the
    // way is put in `violation`.
    std::vector<Successor> Successors(const RunState& s, std::string& violation) const {
        // An empty list means either a broken rule or the end of the run, so callers must look at
        // `violation` first.
        std::vector<Successor> next;
        if (s.running.size() < c_.threads) {
            // NextStep may change the schedule, so it is called on a copy; `s` has to stay as it
            // is for the other moves.
            RunState t = s;
            if (const std::optional<BandStep> step = t.schedule.NextStep()) {
                violation = CheckTake(t, *step);
                if (!violation.empty()) return {};
                t.running.push_back(*step);
                std::sort(t.running.begin(), t.running.end());
                next.push_back({"take " + StepName(*step), std::move(t)});
            } else if (t.schedule != s.schedule) {
                violation = "NextStep gave nothing but changed the schedule";
                return {};
            }
        }
        // Any running step may be the next to finish, so each gets a branch of its own. This is
        // where differing thread speeds come in.
        for (std::size_t i = 0; i < s.running.size(); ++i) {
            RunState t = s;
            const BandStep step = t.running[i];
            t.running.erase(t.running.begin() + static_cast<std::ptrdiff_t>(i));
            violation = Finish(t, step);
            if (!violation.empty()) return {};
            next.push_back({"done " + StepName(step), std::move(t)});
        }
        // Writing is modelled as a single move, so no other step begins or ends during it.
        if (const std::optional<std::int64_t> band = s.schedule.NextWrite()) {
            RunState t = s;
            violation = Write(t, *band);
            if (!violation.empty()) return {};
            next.push_back({"write b" + std::to_string(*band), std::move(t)});
        }
        return next;
    }

    // No move is possible: the run must be over.
    std::string CheckEnd(const RunState& s) const {
        // With no moves left, an unfinished schedule is a deadlock: all threads are idle and no
        // band can be written.
        if (!s.schedule.Finished()) return "stuck: no step to take, none running, no band to write";
        if (s.written != band_count_) return "finished with " + std::to_string(s.written) + " bands written";
        for (std::size_t k = 0; k < c_.tiles.size(); ++k)
            if (HasPixels(k) && !s.finished[k]) return "finished before tile " + std::to_string(k);
        // Every tile is owed a notice by the end, including tiles without pixels, for which no
        // decode step is allowed.
        if (s.schedule.NoticesDue() != static_cast<std::int64_t>(c_.tiles.size())) return "notices left at the end";
        return {};
    }

private:
    std::int32_t BandRows(std::int64_t band) const {
        return static_cast<std::int32_t>(std::min<std::int64_t>(c_.band_rows, c_.picture.height - band * c_.band_rows));
    }
    // decoded_whole may be shorter than the tile list; tiles beyond its end count as decoded by
    // rows.
    bool DecodedWhole(std::size_t k) const { return k < c_.decoded_whole.size() && c_.decoded_whole[k]; }
    bool HasPixels(std::size_t k) const { return c_.tiles[k].size.width > 0 && c_.tiles[k].size.height > 0; }
    // Touching the edge is not enough: a tile 5 wide at x = -5 ends at 0 and does not show.
    bool Shows(std::size_t k) const {
        const PlacedTile& t = c_.tiles[k];
        return HasPixels(k) && t.origin.x < width_ && t.origin.x + t.size.width > 0 && t.origin.y < c_.picture.height &&
               t.origin.y + t.size.height > 0;
    }
    // The tile's pixels in the band: rows [top, bottom), columns [left, right).
    struct Rect {
        std::int64_t top, bottom, left, right;
        bool empty() const { return top >= bottom || left >= right; }
    };
    // Only for steps with a real band, so callers deal with kNoBand first. A tile at y = 3 with 6
    // rows, in bands of 4, has rows 4 to 7 in band 1: top is max(3, 4) and bottom is min(9, 8),
    // which is excluded.
    Rect Area(const BandStep& step) const {
        const std::int64_t band_top = step.band * c_.band_rows;
        if (step.kind == BandStep::kFill) return {band_top, band_top + BandRows(step.band), 0, width_};
        const PlacedTile& t = c_.tiles[static_cast<std::size_t>(step.tile)];
        return {std::max(t.origin.y, band_top),
                std::min<std::int64_t>(t.origin.y + t.size.height, band_top + BandRows(step.band)),
                std::max<std::int64_t>(t.origin.x, 0), std::min<std::int64_t>(t.origin.x + t.size.width, width_)};
    }
    // Bounds are half open, so areas that only share an edge do not meet and may be drawn at the
    // same time.
    static bool Meet(const Rect& a, const Rect& b) {
        return std::max(a.top, b.top) < std::min(a.bottom, b.bottom) &&
               std::max(a.left, b.left) < std::min(a.right, b.right);
    }

    // Judges a step when it is handed out, against the state before it joins the running ones.
    // Returns an empty text when all rules hold, otherwise the first one broken.
    std::string CheckTake(const RunState& s, const BandStep& step) const {
        const std::string name = StepName(step) + ": ";
        if (step.band != kNoBand) {
            // The open bands begin at the first unwritten one: with 2 written and 3 open, bands 2,
            // 3 and 4 are allowed.
            if (step.band < s.written || step.band >= band_count_) return name + "a band not open";
            if (step.band >= s.written + c_.open_bands) return name + "a band beyond the open ones";
            // If two running steps shared pixels, whichever finished last would decide the
            // picture. Steps in separate parts of one band may run together.
            for (const BandStep& other : s.running)
                if (other.band == step.band && Meet(Area(other), Area(step)))
                    return name + "draws where " + StepName(other) + " is drawing";
        }
        if (step.kind == BandStep::kFill) return {};
        if (step.tile < 0 || step.tile >= static_cast<std::int64_t>(c_.tiles.size())) return name + "no such tile";
        const auto k = static_cast<std::size_t>(step.tile);
        if (s.finished[k]) return name + "the tile is finished";
        if (!HasPixels(k)) return name + "a tile without pixels";
        // A tile's rows are decoded in sequence, so it can have only one step running. This also
        // keeps `opened` and `rows_read` exact here, since Finish updates them only when a step is
        // done.
        for (const BandStep& other : s.running)
            if (other.kind == BandStep::kDecode && other.tile == step.tile) return name + "the tile is busy";
        // Fails when the two are equal: the first step of a tile must open it and no later step
        // may.
        if (step.opens == static_cast<bool>(s.opened[k])) return name + "opens wrong";
        const PlacedTile& t = c_.tiles[k];
        // A tile outside the picture is decoded in one step that both opens and finishes it, and
        // it draws into no band.
        if (step.band == kNoBand) {
            if (Shows(k)) return name + "decoded whole although it shows";
            if (!step.opens || !step.finishes) return name + "a tile that shows nowhere is one step";
            return {};
        }
        if (!Shows(k)) return name + "a tile that shows nowhere in a band";
        const Rect area = Area(step);
        if (area.empty()) return name + "the tile does not cross the band";
        // first_row counts from the tile's top. A tile at y = 3 with 6 rows, in bands of 4, gives
        // rows 0+1 in band 0, 1+4 in band 1 and 5+1 in band 2.
        if (step.first_row != s.rows_read[k]) return name + "rows out of order";
        if (t.origin.y + step.first_row != area.top || step.rows != area.bottom - area.top)
            return name + "not the tile's rows of the band";
        // The picture's lower edge can end a tile early. That tile ends in band (9 - 1) / 4 = 2,
        // but in a picture 8 rows high in band (8 - 1) / 4 = 1.
        const std::int64_t last_band = (std::min(t.origin.y + t.size.height, c_.picture.height) - 1) / c_.band_rows;
        if (step.finishes != (step.band == last_band)) return name + "finishes wrong";
        return {};
    }

    // The step's pixels and counts take effect here, not when it is taken. A fill paints its whole
    // band, so one that finishes after a tile wipes it out, and Write then finds the difference.
    std::string Finish(RunState& s, const BandStep& step) const {
        if (step.kind == BandStep::kFill) {
            auto& band = s.bands[static_cast<std::size_t>(step.band)];
            std::fill(band.begin(), band.end(), kWhite);
        } else {
            const auto k = static_cast<std::size_t>(step.tile);
            const PlacedTile& t = c_.tiles[k];
            s.opened[k] = 1;
            if (step.band != kNoBand) {
                const Rect area = Area(step);
                auto& band = s.bands[static_cast<std::size_t>(step.band)];
                const std::int64_t band_top = step.band * c_.band_rows;
                for (std::int64_t y = area.top; y < area.bottom; ++y)
                    for (std::int64_t x = area.left; x < area.right; ++x)
                        band[static_cast<std::size_t>((y - band_top) * width_ + x)] = static_cast<std::int32_t>(k);
            }
            // The finishing step also accounts for rows below the picture. With 6 rows, 1 already
            // read and the picture ending 4 rows further on, it counts 5 and not 4.
            const std::int32_t rows = step.finishes ? t.size.height - s.rows_read[k] : step.rows;
            // A tile decoded whole adds all its work with the opening step and none later; other
            // tiles add theirs as their rows are read. Either way a finished tile has added its
            // full area once.
            if (!DecodedWhole(k))
                s.work += std::int64_t{t.size.width} * rows;
            else if (step.opens)
                s.work += std::int64_t{t.size.width} * t.size.height;
            s.rows_read[k] += rows;
            if (step.finishes) s.finished[k] = 1;
        }
        // Only the opening step of such a tile is reported this way; its later steps draw rows
        // already decoded and use Done.
        if (step.kind == BandStep::kDecode && step.opens && DecodedWhole(static_cast<std::size_t>(step.tile)))
            s.schedule.DoneDecodingTheWholeTile(step);
        else
            s.schedule.Done(step);
        const std::string name = StepName(step) + " done: ";
        // Tiles without pixels are left out, since they have no step that could finish them.
        bool all = true;
        for (std::size_t k = 0; k < c_.tiles.size(); ++k) all = all && (!HasPixels(k) || s.finished[k]);
        if (s.schedule.TilesFinished() != all) return name + "TilesFinished says " + (all ? "no" : "yes");
        const auto n = static_cast<std::int64_t>(c_.tiles.size());
        // With 4 tiles and 30 of 100 pixels decoded, 4 * 30 / 100 + 1 = 2 notices are due. The cap
        // at n matters when a tile decoded whole brings the work to its total before all tiles are
        // finished: the sum would then be n + 1.
        const std::int64_t expected =
            all || total_work_ == 0 ? n : std::min(n, n * s.work / total_work_ + 1);
        const std::int64_t due = s.schedule.NoticesDue();
        if (due != expected)
            return name + std::to_string(due) + " notices due, " + std::to_string(expected) + " by the work done";
        if (due < s.notices) return name + "fewer notices due than before";
        s.notices = due;
        return {};
    }

    // Compares the drawn band with the same rows of the canvas, so wrong overlaps, missed fills
    // and lost tiles show up here whatever order caused them.
    std::string Write(RunState& s, std::int64_t band) const {
        const std::string name = "write b" + std::to_string(band) + ": ";
        if (band != s.written) return name + "out of order, b" + std::to_string(s.written) + " is next";
        for (const BandStep& other : s.running)
            if (other.band == band) return name + StepName(other) + " is still drawing";
        const auto& drawn = s.bands[static_cast<std::size_t>(band)];
        const auto from = static_cast<std::ptrdiff_t>(band * c_.band_rows * width_);
        if (!std::equal(drawn.begin(), drawn.end(), canvas_.begin() + from))
            return name + "differs from the walk's picture";
        // Written pixels are not needed again, as CheckTake refuses steps for written bands, and
        // dropping them keeps the remembered states small.
        s.bands[static_cast<std::size_t>(band)].clear();
        s.schedule.Written(band);
        ++s.written;
        return {};
    }

    const ScheduleCase& c_;
    std::int64_t width_;
    std::int64_t band_count_;
    std::vector<std::int32_t> canvas_;  // tile numbers of the walk's picture, kWhite where none
    std::int64_t total_work_ = 0;
};

// The last moves that led to a state: enough to replay a fault by hand.
std::string Trace(const std::vector<std::string>& moves) {
    // A run of 75 moves shows the last 60, after a line saying that 15 came before.
    constexpr std::size_t kShown = 60;
    std::string text;
    if (moves.size() > kShown) text += "\n  (" + std::to_string(moves.size() - kShown) + " moves before)";
    for (std::size_t i = moves.size() > kShown ? moves.size() - kShown : 0; i < moves.size(); ++i)
        text += "\n  " + moves[i];
    return text;
}

class Explorer {
public:
    // Both the model and case_ refer to `c`, so the case must live as long as the explorer.
    Explorer(const ScheduleCase& c, std::uint64_t max_states) : model_(c), case_(c), max_states_(max_states) {}

    Exploration Run() {
        Exploration result;
        result.interleavings = Visit(model_.Start());
        result.states = memo_.size();
        result.violation = violation_;
        return result;
    }

private:
    // Returns the number of orders that lead from `s` to a good end. The recursion goes one level
    // deeper for each move, and moves_ holds the path to the current state for the trace.
    std::uint64_t Visit(const RunState& s) {
        // After the first violation the waiting branches return 0, so the counts of a failed run
        // cover only part of the orders.
        if (violation_) return 0;
        // When two steps can finish in either order and lead to the same state, that state is
        // explored once, but its paths count for both orders.
        if (const auto it = memo_.find(s); it != memo_.end()) return it->second;
        // Reaching the limit is reported as a violation, so an incomplete search cannot pass for a
        // full one.
        if (memo_.size() >= max_states_) {
            violation_ = "more than " + std::to_string(max_states_) + " states: " + Describe(case_);
            return 0;
        }
        std::string broken;
        const std::vector<Successor> next = model_.Successors(s, broken);
        if (broken.empty() && next.empty()) broken = model_.CheckEnd(s);
        if (!broken.empty()) {
            violation_ = Describe(case_) + ": " + broken + "\nafter:" + Trace(moves_);
            return 0;
        }
        // A good end is itself one complete order; any other state has only the sum of its
        // successors.
        std::uint64_t paths = next.empty() ? 1 : 0;
        for (const Successor& n : next) {
            moves_.push_back(n.move);
            const std::uint64_t more = Visit(n.state);
            moves_.pop_back();
            // Compares before adding, so the count stops at the largest value and does not wrap
            // round to a small one.
            paths = more > std::numeric_limits<std::uint64_t>::max() - paths ? std::numeric_limits<std::uint64_t>::max()
                                                                            : paths + more;
        }
        // Stored only after all successors have been visited, when the count is complete.
        memo_.emplace(s, paths);
        return paths;
    }

    Model model_;
    const ScheduleCase& case_;
    std::uint64_t max_states_;
    std::map<RunState, std::uint64_t> memo_;
    std::vector<std::string> moves_;
    std::optional<std::string> violation_;
};

}  // namespace

// The walk places tiles one after another, so the order of `sizes` sets both their positions and
// their numbers.
ScheduleCase WalkCase(std::int32_t cols, std::int32_t rows, bool by_columns, const std::vector<TileSize>& sizes,
                      std::int32_t band_rows, std::int32_t open_bands, unsigned threads) {
    ScheduleCase c;
    PlacementWalk walk(cols, rows, by_columns);
    for (const TileSize s : sizes) c.tiles.push_back({walk.Place(s), s});
    c.picture = CanvasExtent(sizes, cols, rows);
    c.band_rows = band_rows;
    c.open_bands = open_bands;
    c.threads = threads;
    return c;
}

// Lists all that is needed to set up the case again by hand. A tile appears as size and origin,
// such as 4x10@0,3.
std::string Describe(const ScheduleCase& c) {
    std::ostringstream out;
    out << "picture " << c.picture.width << "x" << c.picture.height << ", bands of " << c.band_rows << " rows, "
        << c.open_bands << " open, " << c.threads << " threads, tiles";
    for (const PlacedTile& t : c.tiles)
        out << " " << t.size.width << "x" << t.size.height << "@" << t.origin.x << "," << t.origin.y;
    for (std::size_t k = 0; k < c.decoded_whole.size(); ++k)
        if (c.decoded_whole[k]) out << ", tile " << k << " decoded whole";
    return out.str();
}

Exploration ExploreEveryOrder(const ScheduleCase& c, std::uint64_t max_states) {
    return Explorer(c, max_states).Run();
}

// Follows one path and remembers no states, so it can be used on cases with too many orders to
// explore. Returns nothing when the run reaches a good end.
std::optional<std::string> RunOneOrder(const ScheduleCase& c, const std::function<std::size_t(std::size_t)>& choose) {
    const Model model(c);
    RunState s = model.Start();
    std::vector<std::string> moves;
    for (;;) {
        std::string broken;
        std::vector<Successor> next = model.Successors(s, broken);
        if (broken.empty() && next.empty()) broken = model.CheckEnd(s);
        if (!broken.empty()) return Describe(c) + ": " + broken + "\nafter:" + Trace(moves);
        if (next.empty()) return std::nullopt;
        // Moves are listed as a take if there is one, then the running steps in sorted order, then
        // a write. The remainder lets `choose` return any number, and the list is not empty at
        // this point.
        Successor& chosen = next[choose(next.size()) % next.size()];
        moves.push_back(std::move(chosen.move));
        s = std::move(chosen.state);
    }
}

}  // namespace tavlora::testing
