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

// The real page as carried in the program: each file under the one path the page loads it from.
TEST (WebResources, ServesThePageFilesUnderTheirPagePaths)
{
    const ResourceCase cases[] = {
        { "", "index.html", "text/html" },
        { "/", "index.html", "text/html" },
        { "/index.html", "index.html", "text/html" },
        { "/assets/index.js", "index.js", "text/javascript" },
        { "/assets/index2.js", "index2.js", "text/javascript" },
        { "/assets/node.browser.js", "node.browser.js", "text/javascript" },
        { "/assets/node2.browser.js", "node2.browser.js", "text/javascript" },
        { "/assets/index.css", "index.css", "text/css" },
        { "/kestrine-head.png", "kestrine-head.png", "image/png" },
        { "/quorvell-icon.png", "quorvell-icon.png", "image/png" },
        // The same files anywhere else are not there: a second address of JUCE's library would
        // be a second module instance with its own pending calls.
        { "/index2.js", nullptr, nullptr },
        { "/index.js", nullptr, nullptr },
        { "/index.css", nullptr, nullptr },
        { "/a/b/c/index.css", nullptr, nullptr },
        { "/assets/kestrine-head.png", nullptr, nullptr },
        { "/assets/assets/index.js", nullptr, nullptr },
        { "./assets/index.js", nullptr, nullptr },
        { "/assets/", nullptr, nullptr },
        { "/Index.html", nullptr, nullptr },
        { "/assets/INDEX.JS", nullptr, nullptr },
        { "/index.htm", nullptr, nullptr },
        { "/etc/passwd", nullptr, nullptr },
        { "/assets/../index.html", nullptr, nullptr },
        { "/index.js/", nullptr, nullptr },
        { "/assets/index.js?v=1", nullptr, nullptr },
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

        auto file = std::find_if (files.begin(), files.end(), [&] (const auto& f)
                                  { return f.fileName == c.fileName; });
        ASSERT_NE (file, files.end()) << c.fileName;
        ASSERT_EQ (resource->data.size(), (size_t) file->size) << c.path;
        EXPECT_EQ (std::memcmp (resource->data.data(), file->data, (size_t) file->size), 0) << c.path;
    }
}

// Every carried file has a path, is served there, and under no other folder of the page.
TEST (WebResources, EveryEmbeddedFileIsServedUnderOnePathOnly)
{
    for (const auto& file : kestrine::embeddedPageFiles())
    {
        ASSERT_TRUE (file.path.endsWith (file.fileName)) << file.fileName << " has no page path";
        const auto resource = kestrine::findWebResource ("/" + file.path);
        ASSERT_TRUE (resource.has_value()) << file.path;
        EXPECT_EQ (resource->mimeType, kestrine::mimeTypeForFileName (file.fileName));

        for (const auto& folder : { "/", "/assets/", "/frames/", "/assets/assets/" })
            if (folder + file.fileName != "/" + file.path)
                EXPECT_FALSE (kestrine::findWebResource (folder + file.fileName).has_value()) << folder << file.fileName;
    }
}

// The lookup rules on a table of our own: first match wins, empty files and files without a
// path are not served, each request gets its own copy of the bytes.
TEST (WebResources, LookupRules)
{
    static const char first[] = "first";
    static const char second[] = "second";
    const std::vector<kestrine::EmbeddedFile> files {
        { "empty.js", "empty.js", first, 0 },
        { "missing.css", "missing.css", nullptr, 12 },
        { "app.js", "deep/folder/app.js", first, 5 },
        { "app.js", "deep/folder/app.js", second, 6 },
        { "Case.js", "Case.js", first, 5 },
        { "nowhere.js", "", first, 5 },
    };

    EXPECT_FALSE (kestrine::serveFile ("/empty.js", files).has_value());
    EXPECT_FALSE (kestrine::serveFile ("/missing.css", files).has_value());
    EXPECT_FALSE (kestrine::serveFile ("/case.js", files).has_value());
    EXPECT_FALSE (kestrine::serveFile ("/", files).has_value()); // no index.html in this table
    EXPECT_FALSE (kestrine::serveFile ("/nowhere.js", files).has_value());
    EXPECT_FALSE (kestrine::serveFile ("/app.js", files).has_value());
    EXPECT_FALSE (kestrine::serveFile ("/folder/app.js", files).has_value());

    auto a = kestrine::serveFile ("/deep/folder/app.js", files);
    ASSERT_TRUE (a.has_value());
    EXPECT_EQ (std::string ((const char*) a->data.data(), a->data.size()), "first");

    auto b = kestrine::serveFile ("deep/folder/app.js", files);
    ASSERT_TRUE (b.has_value());
    EXPECT_NE (a->data.data(), b->data.data());
}

TEST (WebResources, MimeTypeByExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        { "index.html", "text/html" }, { "a.js", "text/javascript" }, { "node.browser.js", "text/javascript" }, { "m.mjs", "text/javascript" }, { "s.css", "text/css" }, { "d.json", "application/json" }, { "x.js.map", "application/json" }, { "p.PNG", "image/png" }, { "p.jpg", "image/jpeg" }, { "p.JPEG", "image/jpeg" }, { "i.svg", "image/svg+xml" }, { "f.ico", "image/x-icon" }, { "f.woff", "font/woff" }, { "f.woff2", "font/woff2" }, { "README", "application/octet-stream" }, { "a.wasm", "application/octet-stream" }, { "html", "text/html" }, // no dot: the whole name is the extension
    };
    for (const auto& [name, mime] : cases)
        EXPECT_EQ (kestrine::mimeTypeForFileName (name), mime) << name;
}
} // namespace
