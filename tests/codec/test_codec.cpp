/*
 * Pins down a Base64 variant whose 64 symbols stand in an order of their own. EncodeText is
 * checked for length, padding and exact output, and DecodeText for undoing it and for the precise
 * bytes it gives on malformed text, which it decodes by rule instead of refusing. Some
 * expectations are computed from CodecAlphabet and others are fixed strings; the fixed ones catch
 * a reordered table, which round trips alone would not. The stored texts, encoded at compile time,
 * are held to the same encoding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "codec/codec.h"
#include "codec/stored_texts.h"

using namespace tavlora;

TEST(CodecAlphabet, HoldsTheSixtyFourSymbolsOnce) {
    ASSERT_EQ(CodecAlphabet.size(), 64u);
    // The set drops repeats, so 64 entries mean no symbol occurs twice. As the ranges below allow
    // 26 + 26 + 10 + 2 = 64 characters, the table must be a permutation of the standard Base64
    // symbols.
    std::set<char> seen(CodecAlphabet.begin(), CodecAlphabet.end());
    EXPECT_EQ(seen.size(), 64u);
    for (char c : CodecAlphabet) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        EXPECT_TRUE(ok) << c;
    }
}

TEST(EncodeText, LengthAndPaddingByRemainder) {
    struct Case { std::string plain; std::size_t length; int pads; };
    // Each started group of three bytes takes four characters: "abcd" fills one group and leaves
    // one byte for a second, hence 8 characters with two pads.
    const Case cases[] = {{"", 0, 0}, {"a", 4, 2}, {"ab", 4, 1}, {"abc", 4, 0}, {"abcd", 8, 2}};
    for (const auto& c : cases) {
        const std::string e = EncodeText(c.plain);
        EXPECT_EQ(e.size(), c.length) << c.plain;
        EXPECT_EQ(static_cast<int>(std::count(e.begin(), e.end(), '=')), c.pads) << c.plain;
        if (c.pads) {
            // The count alone would accept a pad anywhere; this requires them at the end.
            EXPECT_EQ(e.substr(e.size() - c.pads), std::string(c.pads, '=')) << c.plain;
        }
    }
}

TEST(EncodeText, UsesTheTableInBase64BitOrder) {
    // "Man" is 0x4D 0x61 0x6E: six-bit values 19, 22, 5, 46.
    const std::string expected{CodecAlphabet[19], CodecAlphabet[22], CodecAlphabet[5], CodecAlphabet[46]};
    EXPECT_EQ(EncodeText("Man"), expected);
    // Standard Base64 with its symbols replaced by the table's, worked out
    // apart from the program.
    struct Case {
        std::string plain, encoded;
    };
    // The row that begins with a zero byte passes its length, since a plain literal would end
    // there.
    const Case cases[] = {
        {"Man", "OBXx"},
        {"Tavlora", "36Xfi6NQS4=="},
        {std::string("\0\x80\xff", 3), "EprJ"},
        {"http://www.tavlora.example/contact.php", "YztKRrUq1uGuGQoKS9lgiuL71b3ySBemi6VqSfNxG6XIG0omYzE="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeText(c.plain), c.encoded);
        EXPECT_EQ(DecodeText(c.encoded), c.plain);
    }
}

TEST(DecodeText, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // 37 leaves remainder 1 when divided by 3, so the lengths 0, 37, 74 and so on up to 222 take
    // the three tail sizes in turn.
    for (std::size_t len = 0; len <= all.size(); len += 37) {
        const std::string plain = all.substr(256 - len);
        EXPECT_EQ(DecodeText(EncodeText(plain)), plain) << len;
    }
    EXPECT_EQ(DecodeText(EncodeText(std::string("\0\x80\xff", 3))), std::string("\0\x80\xff", 3));
}

TEST(DecodeText, ShortInputsAndTails) {
    const std::string abc = EncodeText("abc");
    EXPECT_EQ(DecodeText(""), "");
    EXPECT_EQ(DecodeText(abc.substr(0, 1)), "");
    // Three symbols carry 18 bits, yet nothing comes out: only complete groups of four are
    // decoded, and a shorter tail is dropped.
    EXPECT_EQ(DecodeText(abc.substr(0, 3)), "");
    EXPECT_EQ(DecodeText(abc + "E"), "abc");
    EXPECT_EQ(DecodeText(abc + "E5r"), "abc");
}

TEST(DecodeText, CharactersOutsideTheTableCountAsMinusOne) {
    // With all four values -1 and division rounding toward zero, the bytes are 4 * -1 + 0 = -4, 16
    // * -1 + 0 = -16 and 64 * -1 - 1 = -65, which are 0xFC, 0xF0 and 0xBF.
    EXPECT_EQ(DecodeText("!!!!"), std::string("\xFC\xF0\xBF", 3));
    EXPECT_EQ(DecodeText("\x80\xff\x01~"), std::string("\xFC\xF0\xBF", 3));
    // '=' in the first two places is just another symbol outside the table.
    const std::string a = EncodeText("a");  // two symbols then "=="
    // 'a' is 0x61, whose low two bits 01 become the 16 in the second symbol; with -1 in front the
    // byte is -4 + 1 = -3, or 0xFD.
    std::string first_eq = a;
    first_eq[0] = '=';
    // a = -1, b = value of a[1] (16 for 'a'), second/third bytes suppressed.
    EXPECT_EQ(DecodeText(first_eq), std::string(1, static_cast<char>((4 * -1 + 16 / 16) & 0xFF)));
}

TEST(DecodeText, MisplacedPaddingOnlySuppressesBytes) {
    const std::string ab = EncodeText("ab");     // x x x =
    const std::string x = EncodeText("x");       // x x = =
    const std::string rest = EncodeText("rest");
    // "==" in the middle: one byte, then decoding goes on.
    EXPECT_EQ(DecodeText(x + rest), "xrest");
    EXPECT_EQ(DecodeText(ab + rest), "abrest");
    // "=" third and a symbol fourth: two bytes, the second being d itself.
    std::string g = EncodeText("abc");
    g[2] = '=';
    // The last symbol holds the low six bits of 'c': 0x63 gives 35. The '=' before it adds
    // nothing, so the output is 'a' and then byte 35.
    const int d = static_cast<int>(CodecAlphabet.find(g[3]));
    const std::string out = DecodeText(g);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(static_cast<unsigned char>(out[1]), d);
}

TEST(StoredTexts, AreEncodedAtCompileTimeAndDecodeToTheirValues) {
    // A wrong encoding here stops the build, not just the test run.
    static_assert(stored::MaxJoinSide.view() == "FIVeAr2=");
    EXPECT_EQ(stored::MaxJoinSide.Decode(), "65501");
    EXPECT_EQ(stored::MakerHomePage.Decode().substr(0, 7), "http://");
    // The same encoded text stands in the EncodeText cases above, so a change to the table has to
    // update both.
    EXPECT_EQ(stored::ContactPage.view(), "YztKRrUq1uGuGQoKS9lgiuL71b3ySBemi6VqSfNxG6XIG0omYzE=");
    EXPECT_EQ(stored::ContactPage.Decode(), "http://www.tavlora.example/contact.php");
}
