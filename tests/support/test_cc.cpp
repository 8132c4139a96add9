/*
 * Pins down the tag that describes a machine and the contact link that carries it, using
 * FakeMachineInfo so that no result depends on the computer running the tests. The temp folder
 * leads to a volume root, the root to a serial, and the serial, written as eight hexadecimal
 * digits, becomes the second field of the tag. The tag is encoded, so the tests decode it and cut
 * it at its bars before they compare, while the link ends with the tag still encoded. The fake
 * starts with a temp folder on C: and no serials, so a test adds the volumes it needs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/stored_texts.h"
#include "fake_platform.h"
#include "support/cc.h"
#include "tavlora_version.h"

using namespace tavlora;
using tavlora::testing::FakeMachineInfo;

namespace {

// Empty fields are kept, so n bars give n + 1 fields: "a||" gives "a", "" and "". A tag of five
// closed fields therefore comes out as six, the last one empty.
std::vector<std::string> Fields(const std::string& plain) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar = plain.find('|'); bar != std::string::npos; bar = plain.find('|', start)) {
        fields.push_back(plain.substr(start, bar - start));
        start = bar + 1;
    }
    // Whatever follows the last "|" (nothing, in a well-formed tag).
    fields.push_back(plain.substr(start));
    return fields;
}

}  // namespace

// A drive path is cut to three characters with its letter's case kept, and a share keeps server
// and share and gains a closing backslash if it has none. Other paths come back whole: the colon
// in "/var/tmp/x:y" does not make it a drive.
TEST(VolumeRootOf, DrivesSharesAndOtherPaths) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(C:\Users\ann\AppData\Local\Temp\)", R"(C:\)"},
        {R"(d:\t)", R"(d:\)"},
        {R"(\\server\share\temp\)", R"(\\server\share\)"},
        {R"(\\server\share)", R"(\\server\share\)"},
        {R"(\\server\)", R"(\\server\)"},
        {"/tmp/", "/tmp/"},
        {"/var/tmp/x:y", "/var/tmp/x:y"},
    };
    for (const auto& [path, root] : cases) EXPECT_EQ(VolumeRootOf(path), root) << path;
}

TEST(TempVolumeSerial, EightUpperCaseDigitsOfTheTempFoldersVolume) {
    struct Case {
        std::uint32_t serial;
        std::string text;
    };
    // The small value needs six leading zeros, and the values from 0x80000000 up would show a
    // serial treated as signed.
    const Case cases[] = {
        {0x1A, "0000001A"},         {0x0FFFFFFF, "0FFFFFFF"}, {0x10000000, "10000000"},
        {0x80000000u, "80000000"}, {0xFFFFFFFFu, "FFFFFFFF"}, {0xdeadbeefu, "DEADBEEF"},
    };
    for (const Case& c : cases) {
        FakeMachineInfo info;
        info.serials[R"(C:\)"] = c.serial;
        // A second volume with another number: it would show in the text if the root were not
        // taken from the temp folder, which lies on C:.
        info.serials[R"(D:\)"] = 0x12345678;
        EXPECT_EQ(TempVolumeSerial(info), c.text);
    }
}

TEST(TempVolumeSerial, NetworkShareAndUnreadableVolume) {
    FakeMachineInfo info;
    info.temp_folder = R"(\\files\home\ann\temp\)";
    info.serials[R"(\\files\home\)"] = 0xABC;
    info.serials[R"(C:\)"] = 0x12345678;
    // The share's root is the key looked up, so the number of C: must not appear; 0xABC is padded
    // with five zeros.
    EXPECT_EQ(TempVolumeSerial(info), "00000ABC");

    // Without a serial for the root the text is still eight digits, all zero, so the field keeps
    // its width.
    info.serials.clear();
    EXPECT_EQ(TempVolumeSerial(info), "00000000");
}

TEST(MachineTag, DecodesToFiveFieldsEachClosedByABar) {
    FakeMachineInfo info;
    info.serials[R"(C:\)"] = 0x00C0FFEE;
    const std::string tag = MachineTag(info);

    EXPECT_EQ(tag.find_first_not_of(std::string(CodecAlphabet) + "="), std::string::npos) << tag;
    const std::string plain = DecodeText(tag);
    // Encoding the decoded text again must give the same tag, which shows that nothing was lost or
    // changed in decoding.
    EXPECT_EQ(EncodeText(plain), tag);
    ASSERT_EQ(plain.back(), '|');
    // The empty text at the end is what Fields finds after the closing bar.
    const std::vector<std::string> expected = {stored::ProductCode.Decode(), "00C0FFEE", "0", TAVLORA_BUILD, "DESK-7", ""};
    EXPECT_EQ(Fields(plain), expected);
}

TEST(MachineTag, ComputerNameRule) {
    struct Case {
        std::optional<std::string> name;
        std::string field;
    };
    // A name that is too long and a name that could not be read both give "<noname>", while an
    // empty name stays an empty field.
    const Case cases[] = {
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN"},     // 14 characters fit
        {"ABCDEFGHIJKLMNO", "<noname>"},          // 15 do not
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "<noname>"},
        {std::nullopt, "<noname>"},
        {"", ""},
        // Counted in UTF-16 units, as Windows counts: 14 two-byte letters fit,
        // 7 letters beyond the Basic Multilingual Plane are 14 units and fit,
        // 8 of them are 16 and do not.
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84",
         "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
         "\xF0\x9F\x98\x80",
         "<noname>"},
    };
    for (const Case& c : cases) {
        FakeMachineInfo info;
        info.computer_name = c.name;
        const std::vector<std::string> fields = Fields(DecodeText(MachineTag(info)));
        // Stops here on a wrong count, because the next line reads index 4, the computer name,
        // without a check of its own.
        ASSERT_EQ(fields.size(), 6u);
        EXPECT_EQ(fields[4], c.field) << c.name.value_or("(no name)");
    }
}

TEST(ContactLink, PiecesInOrder) {
    FakeMachineInfo info;
    info.serials[R"(C:\)"] = 0x1234;
    const std::string expected = stored::ContactPage.Decode() + "?" + stored::ContactParamProduct.Decode() +
                                 std::string(stored::DonateName.view()) + "&" + stored::ContactParamTag.Decode() +
                                 MachineTag(info);
    const std::string link = ContactLink(info);
    EXPECT_EQ(link, expected);
    // The product name goes in as the codec wrote it, not decoded.
    EXPECT_EQ(link.find(stored::DonateName.Decode() + "&"), std::string::npos);
    EXPECT_TRUE(link.starts_with("http://www.tavlora.example/"));
}
