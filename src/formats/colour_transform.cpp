#include "formats/colour_transform.h"

#include <lcms2.h>

#include <vector>

namespace tavlora {

namespace {

constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;

// Little CMS reports through its context's handler; the first message of a
// failed step is the one that says why.
void KeepFirstMessage(cmsContext context, cmsUInt32Number, const char* text) {
    auto* kept = static_cast<std::string*>(cmsGetContextUserData(context));
    if (kept && kept->empty() && text) *kept = text;
}

cmsHPROFILE OpenProfile(cmsContext context, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return cmsCreate_sRGBProfileTHR(context);
    return cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

class Profile {
public:
    Profile(cmsContext context, std::span<const std::uint8_t> bytes) : handle_(OpenProfile(context, bytes)) {}
    ~Profile() {
        if (handle_) cmsCloseProfile(handle_);
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    cmsHPROFILE get() const { return handle_; }

private:
    cmsHPROFILE handle_;
};

// The colours the identity is tried on: each level of red, green, blue and
// grey, and a grid of 16 levels a side.
std::vector<std::uint8_t> TrialColours() {
    std::vector<std::uint8_t> colours;
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        colours.insert(colours.end(), {b, 0, 0, 0, b, 0, 0, 0, b, b, b, b});
    }
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17)
                colours.insert(colours.end(),
                               {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
    return colours;
}

}  // namespace

// The context outlives the transform made in it.
struct ColourTransform::Handles {
    std::string message;
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;

    Handles() : context(cmsCreateContext(nullptr, &message)) {
        if (context) cmsSetLogErrorHandlerTHR(context, KeepFirstMessage);
    }
    ~Handles() {
        if (transform) cmsDeleteTransform(transform);
        if (context) cmsDeleteContext(context);
    }
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
};

ColourTransform::ColourTransform(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {
    std::vector<std::uint8_t> colours = TrialColours();
    const std::vector<std::uint8_t> before = colours;
    Convert(colours.data(), static_cast<std::ptrdiff_t>(colours.size()), static_cast<std::int32_t>(colours.size() / 3),
            1);
    identity_ = colours == before;
}

ColourTransform::~ColourTransform() = default;

std::unique_ptr<ColourTransform> ColourTransform::Make(std::span<const std::uint8_t> from,
                                                       std::span<const std::uint8_t> to, std::string& problem) {
    auto handles = std::make_unique<Handles>();
    if (!handles->context) {
        problem = "Little CMS could not start";
        return nullptr;
    }
    const Profile source(handles->context, from);
    const Profile target(handles->context, to);
    const auto fail = [&](const std::string& why) {
        problem = handles->message.empty() ? why : why + " (" + handles->message + ")";
        return nullptr;
    };
    if (!source.get() || !target.get()) return fail("Little CMS cannot read the colour profile");
    if (cmsGetColorSpace(source.get()) != cmsSigRgbData || cmsGetColorSpace(target.get()) != cmsSigRgbData)
        return fail("the colour profile is not one of RGB pictures");
    handles->transform = cmsCreateTransformTHR(handles->context, source.get(), TYPE_RGB_8, target.get(), TYPE_RGB_8,
                                               INTENT_RELATIVE_COLORIMETRIC, kFlags);
    if (!handles->transform) return fail("Little CMS cannot convert colours with the colour profile");
    return std::unique_ptr<ColourTransform>(new ColourTransform(std::move(handles)));
}

void ColourTransform::Convert(std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t width,
                              std::int32_t count) const {
    if (width <= 0 || count <= 0) return;
    // Little CMS reads each pixel before it writes it, so one buffer serves
    // as both.
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* row = rows + stride * i;
        cmsDoTransform(handles_->transform, row, row, static_cast<cmsUInt32Number>(width));
    }
}

std::string ColourProfileProblem(std::span<const std::uint8_t> profile) {
    std::string problem;
    if (profile.empty()) return "the colour profile is empty";
    if (!ColourTransform::Make(profile, {}, problem)) return problem;
    if (!ColourTransform::Make({}, profile, problem)) return problem;
    return {};
}

}  // namespace tavlora
