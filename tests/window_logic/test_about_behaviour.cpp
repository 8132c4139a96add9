// The about window's and the product list's behaviour against fake views:
// texts, the choice between glass and the plain fallback, and the page each
// click opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "codec/stored_texts.h"
#include "glass_fake.h"
#include "support/cc.h"
#include "tavlora_version.h"
#include "window_logic/about_behaviour.h"
#include "window_logic/product_list.h"

namespace tavlora {
namespace {

using ::testing::ElementsAre;

// Records what the controller asks of the window, in order.
class RecordingAboutView : public AboutView {
public:
    // One log holds both the view's requests and, through the fixture's callback, the opening of a
    // page, so a single comparison can check the order between them.
    std::vector<std::string> calls;
    AboutTexts texts;
    // Nothing reads the value. Its address is the window handle, so two views alive together have
    // different, non-null handles.
    int window = 0;

    // Inside a const method &window points to a const int, which does not convert to the handle
    // type, hence the cast.
    WindowHandle Handle() const override { return const_cast<int*>(&window); }
    void ShowTexts(const AboutTexts& shown) override {
        texts = shown;
        calls.push_back("texts");
    }
    // Whether the window manager composes the glass.
    bool composed = true;
    // The request is logged before the answer is given, so a refused attempt still shows in the
    // log: with composed false a controller leaves "glass" followed by "fallback".
    bool UseGlassFrame() override {
        calls.push_back("glass");
        return composed;
    }
    void UseFallbackLook() override { calls.push_back("fallback"); }
    // The colours are checked here and not logged, so a wrong shade fails in whichever test
    // paints, while the log stays a list of plain words.
    void PaintGradient(std::uint32_t corner, std::uint32_t edge) override {
        EXPECT_EQ(corner, ColorValue(241, 240, 239));
        EXPECT_EQ(edge, ColorValue(172, 167, 162));
        calls.push_back("gradient");
    }
    void ProcessPendingEvents() override { calls.push_back("pending events"); }
};

// The order of the members matters: the controller takes the view and the platform by reference,
// so both must be built before it. Building the platform also clears the static call lists, so no
// test sees the calls of an earlier one.
struct AboutBehaviourTest : ::testing::Test {
    RecordingAboutView view;
    FakeGlassPlatform glass;
    std::vector<std::string> pages;
    // The callback writes to two places: view.calls shows when the page opened relative to the
    // other requests, and pages shows which address it was.
    AboutController controller{view, glass, [this](const std::string& address) {
                                   view.calls.push_back("open");
                                   pages.push_back(address);
                                   return true;
                               }};
};

TEST_F(AboutBehaviourTest, Texts) {
    controller.Create();
    const std::string home = stored::MakerHomePage.Decode();
    ASSERT_EQ(home.rfind("http://", 0), 0u) << home;
    EXPECT_EQ(view.texts.address, "  " + home.substr(7) + "  ");
    EXPECT_EQ(view.texts.product_name, "  " + stored::ProductName.Decode() + "  ");
    // The two macros must expand to string literals, since they are joined to their neighbours by
    // literal concatenation before the first + is applied.
    EXPECT_EQ(view.texts.information, "version " TAVLORA_VERSION_SHORT " (build " TAVLORA_BUILD ")\r\n\r\n" +
                                          stored::InfoLine1.Decode() + "\r\n" + stored::InfoLine2.Decode());
    EXPECT_EQ(view.texts.home_hint, "Visit our home page");
    EXPECT_EQ(view.texts.donate_hint, "Support " + stored::DonateName.Decode() + " today!");
    EXPECT_EQ(view.texts.contact_hint, "Send us your comments or suggestions");
}

// A missing library or entry, or glass that nothing composes, is the
// fallback; a failing blur call still means the window manager is there.
TEST_F(AboutBehaviourTest, GlassOrFallback) {
    // The first four settings of a row say what the platform and the view answer. The last two
    // give the expected log and whether the controller then reports a glass frame. The gradient
    // closes the log in each row, whichever look was taken.
    const struct {
        const char* what;
        bool library;
        bool entry;
        std::int32_t blur;
        bool composed;
        std::vector<std::string> calls;
        bool glass_frame;
    } cases[] = {
        {"no library", false, true, 0, true, {"fallback", "gradient"}, false},
        {"no entry", true, false, 0, true, {"fallback", "gradient"}, false},
        {"blur works", true, true, 0, true, {"glass", "gradient"}, true},
        {"blur fails", true, true, kFailureCode, true, {"glass", "gradient"}, true},
        // Wine: the calls answer, but nothing composes the glass.
        {"glass not composed", true, true, 0, false, {"glass", "fallback", "gradient"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAboutView local;
        local.composed = c.composed;
        FakeGlassPlatform platform;
        platform.has_library = c.library;
        // With a null entry the library still opens and the look-up still runs, which is a
        // different path from a library that is missing altogether.
        if (!c.entry) platform.blur_entry = nullptr;
        // This must come after the platform is built: its constructor sets the static result back
        // to 0, which would turn the "blur fails" row into a second "blur works".
        FakeGlassPlatform::blur_result = c.blur;
        AboutController about(local, platform, [](const std::string&) { return true; });
        about.Show();
        EXPECT_EQ(local.calls, c.calls);
        EXPECT_EQ(about.GlassFrameEnabled(), c.glass_frame);
        // The blur strip along the top edge between the side margins, given
        // back on every path.
        ASSERT_EQ(platform.regions.size(), 1u);
        EXPECT_EQ(platform.regions[0].left, 50);
        EXPECT_EQ(platform.regions[0].top, 0);
        EXPECT_EQ(platform.regions[0].right, 350);
        EXPECT_EQ(platform.regions[0].bottom, 50);
        EXPECT_EQ(platform.regions_deleted, 1);
        // The entry can be reached only when both the library and the entry exist. In the other
        // two rows the region is made and deleted without a call, so there is no record to
        // inspect.
        if (c.library && c.entry) {
            ASSERT_EQ(FakeGlassPlatform::blur_calls.size(), 1u);
            const auto& call = FakeGlassPlatform::blur_calls[0];
            EXPECT_EQ(call.window, local.Handle());
            EXPECT_EQ(call.record.flags, kBlurFlagEnable | kBlurFlagRegion);
            EXPECT_EQ(call.record.enable, 1);
            EXPECT_EQ(call.record.transition_on_maximized, 0);
            // The fake hands out the address of its stored region as the handle, so equal
            // addresses prove that the record carried the region measured above.
            EXPECT_EQ(call.record.blur_region, &platform.regions[0]);
        }
    }
}

// Windows 8 and later draw no blur: the window takes its fallback look
// without calling the blur entry, which would make its drawing see-through.
TEST_F(AboutBehaviourTest, NoGlassWhereTheSystemDrawsNoBlur) {
    RecordingAboutView local;
    FakeGlassPlatform platform;
    // Library and entry stay available, so this flag alone has to turn the glass away.
    platform.blurs = false;
    AboutController about(local, platform, [](const std::string&) { return true; });
    about.Show();
    EXPECT_THAT(local.calls, ElementsAre("fallback", "gradient"));
    EXPECT_FALSE(about.GlassFrameEnabled());
    EXPECT_TRUE(FakeGlassPlatform::blur_calls.empty());
    // No region is made here at all, unlike the case of a missing library, where one is made and
    // given back.
    EXPECT_TRUE(platform.regions.empty());
}

TEST_F(AboutBehaviourTest, EachLinkOpensItsPageAfterTheWindowRepaints) {
    const struct {
        const char* what;
        // A pointer to a member function lets one loop drive the different click handlers on the
        // fixture's controller.
        void (AboutController::*click)();
        std::string page;
    } links[] = {
        {"address", &AboutController::AddressClicked, stored::MakerHomePage.Decode()},
        {"Home", &AboutController::HomeClicked, stored::ProductPage.Decode()},
        {"Donate", &AboutController::DonateClicked, stored::DonationPage.Decode()},
        // The name goes in as stored, undecoded; the tag is this machine's.
        {"Contact", &AboutController::ContactClicked,
         stored::ContactPage.Decode() + "?" + stored::ContactParamProduct.Decode() +
             std::string(stored::DonateName.view()) + "&" + stored::ContactParamTag.Decode() + MachineTag()},
    };
    for (const auto& link : links) {
        // The fixture's view and page list serve all the links, so what the previous link logged
        // has to go first.
        view.calls.clear();
        pages.clear();
        (controller.*link.click)();
        EXPECT_THAT(view.calls, ElementsAre("pending events", "open")) << link.what;
        EXPECT_THAT(pages, ElementsAre(link.page)) << link.what;
    }
}

class FakeProductList : public ProductListView {
public:
    // At -1 no row is selected, and a double click must then open nothing.
    int selected = -1;
    bool focus_cleared = false;
    int repaints = 0;
    int SelectedIndex() const override { return selected; }
    void ClearFocusedEntry() override { focus_cleared = true; }
    void ProcessPendingEvents() override { ++repaints; }
};

TEST(ProductListBehaviour, DoubleClickOpensTheSelectedEntryOnly) {
    FakeProductList list;
    std::vector<std::string> pages;
    ProductListController controller(list, [&](const std::string& address) {
        // Checked inside the callback, because a count read after the click could not tell whether
        // the repaint came before or after the opening.
        EXPECT_EQ(list.repaints, 1) << "the list repaints before the browser starts";
        pages.push_back(address);
        return true;
    });
    controller.DoubleClicked();
    EXPECT_TRUE(pages.empty());
    // The index below is not range checked, so kProducts must hold at least fourteen entries for
    // row 13 to exist.
    for (const int row : {0, 7, 13}) {
        list.selected = row;
        // The callback expects a count of exactly 1, so the count starts again at 0 for each
        // click.
        list.repaints = 0;
        pages.clear();
        controller.DoubleClicked();
        EXPECT_THAT(pages, ElementsAre(kProducts[static_cast<std::size_t>(row)].address)) << row;
    }
}

TEST(ProductListBehaviour, LosingTheSelectionTakesTheFocusAlong) {
    FakeProductList list;
    ProductListController controller(list, [](const std::string&) { return true; });
    // Gaining a selection is tried first because the fake never sets focus_cleared back to false;
    // the other order would hide a wrong clearing.
    controller.SelectionChanged(true);
    EXPECT_FALSE(list.focus_cleared);
    controller.SelectionChanged(false);
    EXPECT_TRUE(list.focus_cleared);
}

TEST(ProductListBehaviour, FourteenEntriesEachWithItsOwnAddress) {
    std::set<std::string> addresses;
    for (const ProductEntry& entry : kProducts) {
        EXPECT_GT(std::string(entry.caption).size(), 0u);
        EXPECT_LE(std::string(entry.caption).size(), 255u);
        EXPECT_EQ(std::string(entry.address).rfind("http://", 0), 0u) << entry.address;
        addresses.insert(entry.address);
    }
    // The set drops duplicates, so it is as large as the table only when no address occurs twice.
    EXPECT_EQ(addresses.size(), kProducts.size()) << "two entries share an address";
}

}  // namespace
}  // namespace tavlora
