#include "plugin/editor/WebResources.h"
#include <gtest/gtest.h>

namespace
{
struct ResourceCase
{
    const char* path;
    const char* fileName; // nullptr: nothing is served
    const char* mime;
};

// The real page as carried in the program.
TEST (WebResources, ServesThePageFilesByTheirLastPathPart)
{
    const ResourceCase cases[] = {
        { "", "index.html", "text/html" },
        { "/", "index.html", "text/html" },
        { "/assets/", "index.html", "text/html" },
        { "./assets/index.js", "index.js", "text/javascript" },
        { "/assets/index2.js", "index2.js", "text/javascript" },
        { "./assets/node.browser.js", "node.browser.js", "text/javascript" },
        { "/assets/node2.browser.js", "node2.browser.js", "text/javascript" },
        { "index.css", "index.css", "text/css" },
        { "/a/b/c/index.css", "index.css", "text/css" },
        { "/kestrine-head.png", "kestrine-head.png", "image/png" },
        { "quorvell-icon.png", "quorvell-icon.png", "image/png" },
        { "/Index.html", nullptr, nullptr },
        { "/assets/INDEX.JS", nullptr, nullptr },
        { "/index.htm", nullptr, nullptr },
        { "/etc/passwd", nullptr, nullptr },
        { "/index.js/", "index.html", "text/html" },
        { "/index.js?v=1", nullptr, nullptr },
    };

    const auto& files = kestrine::embeddedPageFiles();
    for (const auto& c : cases)
    {
        const auto resource = kestrine::findWebResource (c.path);
        if (c.fileName == nullptr)
        {
            EXPECT_FALSE (resource.has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE (resource.has_value()) << c.path;
        EXPECT_EQ (resource->mimeType, c.mime) << c.path;

        auto file = std::find_if (files.begin(), files.end(), [&] (const auto& f) { return f.fileName == c.fileName; });
        ASSERT_NE (file, files.end()) << c.fileName;
        ASSERT_EQ (resource->data.size(), (size_t) file->size) << c.path;
        EXPECT_EQ (std::memcmp (resource->data.data(), file->data, (size_t) file->size), 0) << c.path;
    }
}

TEST (WebResources, EveryEmbeddedFileIsReachableByItsName)
{
    for (const auto& file : kestrine::embeddedPageFiles())
    {
        const auto resource = kestrine::findWebResource ("/assets/" + file.fileName);
        ASSERT_TRUE (resource.has_value()) << file.fileName;
        EXPECT_EQ (resource->mimeType, kestrine::mimeTypeForFileName (file.fileName));
    }
}

// The lookup rules on a table of our own: first match wins, empty files are not served, each
// request gets its own copy of the bytes.
TEST (WebResources, LookupRules)
{
    static const char first[] = "first";
    static const char second[] = "second";
    const std::vector<kestrine::EmbeddedFile> files {
        { "empty.js", first, 0 },
        { "missing.css", nullptr, 12 },
        { "app.js", first, 5 },
        { "app.js", second, 6 },
        { "Case.js", first, 5 },
    };

    EXPECT_FALSE (kestrine::serveFile ("/empty.js", files).has_value());
    EXPECT_FALSE (kestrine::serveFile ("/missing.css", files).has_value());
    EXPECT_FALSE (kestrine::serveFile ("/case.js", files).has_value());
    EXPECT_FALSE (kestrine::serveFile ("/", files).has_value()); // no index.html in this table

    auto a = kestrine::serveFile ("deep/folder/app.js", files);
    ASSERT_TRUE (a.has_value());
    EXPECT_EQ (std::string ((const char*) a->data.data(), a->data.size()), "first");

    auto b = kestrine::serveFile ("app.js", files);
    ASSERT_TRUE (b.has_value());
    EXPECT_NE (a->data.data(), b->data.data());
}

TEST (WebResources, MimeTypeByExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        { "index.html", "text/html" },          { "a.js", "text/javascript" },
        { "node.browser.js", "text/javascript" }, { "m.mjs", "text/javascript" },
        { "s.css", "text/css" },                { "d.json", "application/json" },
        { "x.js.map", "application/json" },     { "p.PNG", "image/png" },
        { "p.jpg", "image/jpeg" },              { "p.JPEG", "image/jpeg" },
        { "i.svg", "image/svg+xml" },           { "f.ico", "image/x-icon" },
        { "f.woff", "font/woff" },              { "f.woff2", "font/woff2" },
        { "README", "application/octet-stream" }, { "a.wasm", "application/octet-stream" },
        { "html", "text/html" }, // no dot: the whole name is the extension
    };
    for (const auto& [name, mime] : cases)
        EXPECT_EQ (kestrine::mimeTypeForFileName (name), mime) << name;
}
} // namespace
