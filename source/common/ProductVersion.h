#pragma once

namespace kestrine
{
// The product's name, its maker and the version the page, the readings files and debug
// dumps report; the product folder is named after the first two.
inline constexpr const char* productName = "Kestrine";
inline constexpr const char* companyName = "Quorvell";
inline constexpr const char* productVersion = "0.17.0";
}
