#pragma once

namespace kestrine
{
// The version the page, the readings files and debug dumps report.
constexpr const char* productVersion = "0.17.0";
}
