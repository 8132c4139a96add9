#include "formats/colour_transform.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "formats/matrix_shaper_conversion.h"

namespace tavlora {

namespace {

constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;

// What a transform's context keeps while the transform is made.
struct ContextNotes {
    // Little CMS reports through its context's handler; the first message
    // of a failed step is the one that says why.
    std::string message;
    // The tables of a conversion between matrix-shaper profiles, as Little
    // CMS makes its own for it.
    std::unique_ptr<MatrixShaperConversion> matrix_shaper;
};

ContextNotes* NotesOf(cmsContext context) { return static_cast<ContextNotes*>(cmsGetContextUserData(context)); }

void KeepFirstMessage(cmsContext context, cmsUInt32Number, const char* text) {
    ContextNotes* notes = NotesOf(context);
    if (notes && notes->message.empty() && text) notes->message = text;
}

std::array<MatrixShaperConversion::Curve, 3> CurvesOf(cmsStage* stage) {
    const auto* data = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage));
    std::array<MatrixShaperConversion::Curve, 3> curves;
    for (std::size_t c = 0; c < 3; ++c) {
        const cmsToneCurve* curve = data->TheCurves[c];
        curves[c] = [curve](float x) { return cmsEvalToneCurveFloat(curve, x); };
    }
    return curves;
}

bool ThreeCurves(cmsStage* stage) {
    const auto* data = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage));
    return data && data->nCurves == 3 && data->TheCurves;
}

bool ThreeByThree(cmsStage* stage) { return cmsStageInputChannels(stage) == 3 && cmsStageOutputChannels(stage) == 3; }

// Sees the pipeline of each 8-bit RGB transform made in the context, after
// Little CMS has joined what it joins and before it optimises: where that is
// curves, matrix (one, or two of which the first has no offset) and curves,
// and the matrix is not the identity, Little CMS evaluates it with its
// 8-bit matrix-shaper tables, and the same tables are kept in the
// context's notes. Returns false: Little CMS goes on with its own
// optimisation.
cmsBool NoteMatrixShaper(cmsPipeline** lut, cmsUInt32Number, cmsUInt32Number* input, cmsUInt32Number* output,
                         cmsUInt32Number*) {
    ContextNotes* notes = NotesOf(cmsGetPipelineContextID(*lut));
    if (!notes || *input != TYPE_RGB_8 || *output != TYPE_RGB_8) return FALSE;
    notes->matrix_shaper.reset();
    cmsStage *first = nullptr, *matrix = nullptr, *second_matrix = nullptr, *last = nullptr;
    cmsMAT3 product;
    const cmsFloat64Number* offset = nullptr;
    if (cmsPipelineCheckAndRetreiveStages(*lut, 4, cmsSigCurveSetElemType, cmsSigMatrixElemType, cmsSigMatrixElemType,
                                          cmsSigCurveSetElemType, &first, &matrix, &second_matrix, &last)) {
        if (!ThreeByThree(matrix) || !ThreeByThree(second_matrix)) return FALSE;
        const auto* one = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix));
        const auto* two = static_cast<const _cmsStageMatrixData*>(cmsStageData(second_matrix));
        if (one->Offset) return FALSE;
        cmsMAT3 a, b;
        std::memcpy(&a, two->Double, sizeof a);
        std::memcpy(&b, one->Double, sizeof b);
        _cmsMAT3per(&product, &a, &b);
        offset = two->Offset;
    } else if (cmsPipelineCheckAndRetreiveStages(*lut, 3, cmsSigCurveSetElemType, cmsSigMatrixElemType,
                                                 cmsSigCurveSetElemType, &first, &matrix, &last)) {
        if (!ThreeByThree(matrix)) return FALSE;
        std::memcpy(&product, static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix))->Double, sizeof product);
        offset = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix))->Offset;
    } else {
        return FALSE;
    }
    // An identity matrix has Little CMS join the two curves instead.
    if ((_cmsMAT3isIdentity(&product) && !offset) || !ThreeCurves(first) || !ThreeCurves(last)) return FALSE;
    double matrix_rows[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) matrix_rows[i][j] = product.v[i].n[j];
    try {
        notes->matrix_shaper = MatrixShaperConversion::Make(CurvesOf(first), matrix_rows, offset, CurvesOf(last));
    } catch (const std::bad_alloc&) {
        // Little CMS's own evaluation serves.
    }
    return FALSE;
}

cmsPluginOptimization g_note_matrix_shaper = {
    {cmsPluginMagicNumber, 2000, cmsPluginOptimizationSig, nullptr}, NoteMatrixShaper};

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
    ContextNotes notes;
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;
    std::unique_ptr<MatrixShaperConversion> matrix_shaper;

    Handles() : context(cmsCreateContext(&g_note_matrix_shaper, &notes)) {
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
    const std::vector<std::uint8_t> before = TrialColours();
    std::vector<std::uint8_t> colours = before;
    const auto width = static_cast<std::int32_t>(colours.size() / 3);
    Convert(colours.data(), static_cast<std::ptrdiff_t>(colours.size()), width, 1);
    identity_ = colours == before;
    // The tables were made as Little CMS makes its own: they take over only
    // where they give its colours.
    std::unique_ptr<MatrixShaperConversion> tables = std::move(handles_->notes.matrix_shaper);
    if (!tables || identity_) return;
    std::vector<std::uint8_t> fast = before;
    tables->Convert(fast.data(), static_cast<std::ptrdiff_t>(fast.size()), width, 1);
    if (fast == colours) handles_->matrix_shaper = std::move(tables);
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
        problem = handles->notes.message.empty() ? why : why + " (" + handles->notes.message + ")";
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
    if (handles_->matrix_shaper) {
        handles_->matrix_shaper->Convert(rows, stride, width, count);
        return;
    }
    // Little CMS reads each pixel before it writes it, so one buffer serves
    // as both.
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* row = rows + stride * i;
        cmsDoTransform(handles_->transform, row, row, static_cast<cmsUInt32Number>(width));
    }
}

bool ColourTransform::table_driven() const { return handles_->matrix_shaper != nullptr; }

std::string ColourProfileProblem(std::span<const std::uint8_t> profile) {
    std::string problem;
    if (profile.empty()) return "the colour profile is empty";
    if (!ColourTransform::Make(profile, {}, problem)) return problem;
    if (!ColourTransform::Make({}, profile, problem)) return problem;
    return {};
}

}  // namespace tavlora
