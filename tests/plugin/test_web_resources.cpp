#include "plugin/WebResources.h"
#include <gtest/gtest.h>

namespace
{
struct ResourceCase
{
    const char* path;
    const char* mime; // nullptr: nothing is served
};

TEST (WebResources, ServesThePageFilesByTheirLastPathPart)
{
    const ResourceCase cases[] = {
        { "", "text/html" },
        { "/", "text/html" },
        { "./assets/index.js", "text/javascript" },
        { "/a/b/c/index.css", "text/css" },
        { "kestrine-head.png", "image/png" },
        { "quorvell-icon.png", "image/png" },
        { "/etc/passwd", nullptr },
        { "index.htm", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto resource = kestrine::findWebResource (c.path);
        if (c.mime == nullptr)
        {
            EXPECT_FALSE (resource.has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE (resource.has_value()) << c.path;
        EXPECT_EQ (resource->mimeType, c.mime) << c.path;
        EXPECT_FALSE (resource->data.empty()) << c.path;
    }
}
}
