// Every fixed text that the program keeps in encoded form, in one place.
//
// Each value is written here once in plain form and encoded at compile time,
// so the binary holds only the encoded form; callers decode at the moment of
// use (StoredText.Decode()) and never keep the plain text. A distributor who
// wants other addresses changes them here, and in the product list of the
// main window (src/qt/main_window/prod_list.cpp), whose addresses belong to the window's
// layout and are kept in plain form there.
#pragma once

#include "codec/codec.h"

namespace tavlora::stored {

// Exclusive upper bound of the joined picture's width and height: a side of
// 65500 pixels, the most a JPEG file can hold, is still allowed.
inline constexpr auto MaxJoinSide = EncodeLiteral("65501");

// Shown when a join would exceed MaxJoinSide, followed by TooLargePage.
inline constexpr auto TooLargeMessage = EncodeLiteral(
    "The joined picture would be too large: its width and its height must each "
    "stay below 65501 pixels.\r\n\r\n"
    "A page with ways to join very large pictures opens next.");
inline constexpr auto TooLargePage = EncodeLiteral("http://www.tavlora.example/large-pictures.htm");

// About window.
inline constexpr auto ProductName = EncodeLiteral("Tavlora");
// Starts with "http://" so that the about window can show it from its
// eighth character on as a clean "www..." text.
inline constexpr auto MakerHomePage = EncodeLiteral("http://www.tavlora.example");
inline constexpr auto InfoLine1 = EncodeLiteral("Freeware for personal and business use.");
inline constexpr auto InfoLine2 = EncodeLiteral("Joins a folder of pictures into one grid.");
inline constexpr auto DonateName = EncodeLiteral("Tavlora");
inline constexpr auto ProductPage = EncodeLiteral("http://www.tavlora.example/tavlora.htm");
inline constexpr auto DonationPage = EncodeLiteral("http://www.tavlora.example/donate.htm");

// Contact link and machine tag.
inline constexpr auto ContactPage = EncodeLiteral("http://www.tavlora.example/contact.php");
inline constexpr auto ContactParamProduct = EncodeLiteral("product=");
inline constexpr auto ContactParamTag = EncodeLiteral("tag=");
inline constexpr auto ProductCode = EncodeLiteral("TAVL27");

}  // namespace tavlora::stored
