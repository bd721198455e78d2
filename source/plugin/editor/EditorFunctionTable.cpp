/*
 * Routes the page's calls by name to the handlers that features define. The constructor enters
 * every page name with an empty handler, define fills one in, and run looks the name up anew at
 * each call, so a handler may arrive after addTo has registered its name. Entries and the closed
 * flag sit in one shared block, which the web view's callbacks hold only weakly.
 */
#include "plugin/editor/EditorFunctionTable.h"

namespace kestrine
{
EditorFunctionTable::EditorFunctionTable() : shared (std::make_shared<Shared>())
{
    for (const auto* name : pageFunctionNames)
        shared->entries.push_back ({ name, {} });
}

EditorFunctionTable::Entry* EditorFunctionTable::find (Shared& table, const juce::String& name)
{
    for (auto& entry : table.entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

void EditorFunctionTable::define (const juce::String& name, Handler handler)
{
    jassert (handler != nullptr);
    auto* entry = find (*shared, name);
    // A name from the page's list already has an entry and keeps its place; only an unlisted name
    // is appended.
    if (entry == nullptr)
    {
        shared->entries.push_back ({ name, std::move (handler) });
        return;
    }
    jassert (entry->handler == nullptr); // two features answering one name
    entry->handler = std::move (handler);
}

void EditorFunctionTable::defineAnswer (const juce::String& name, Answer answer)
{
    define (name, [answer = std::move (answer)] (const Arguments& arguments, Completion complete)
            { complete (answer (arguments)); });
}

bool EditorFunctionTable::isDefined (const juce::String& name) const
{
    auto* entry = find (*shared, name);
    return entry != nullptr && entry->handler != nullptr;
}

juce::StringArray EditorFunctionTable::names() const
{
    juce::StringArray list;
    for (const auto& entry : shared->entries)
        list.add (entry.name);
    return list;
}

juce::var EditorFunctionTable::notAvailableReply()
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", false);
    reply->setProperty ("error", "This function is not available in this version of Kestrine.");
    return juce::var (reply);
}

void EditorFunctionTable::call (const juce::String& name, const Arguments& arguments, Completion completion) const
{
    run (*shared, name, arguments, std::move (completion));
}

void EditorFunctionTable::run (Shared& table, const juce::String& name, const Arguments& arguments, Completion completion)
{
    // Checked before the lookup: close empties the handlers too, so a late call would otherwise
    // get the not-available reply instead of an empty one.
    if (table.closed)
    {
        completion (juce::var());
        return;
    }

    auto* entry = find (table, name);
    if (entry == nullptr || entry->handler == nullptr)
    {
        completion (notAvailableReply());
        return;
    }

    // A copy, so a handler that defines or closes the table does not pull the rug from itself.
    auto handler = entry->handler;
    handler (arguments, std::move (completion));
}

juce::WebBrowserComponent::Options EditorFunctionTable::addTo (juce::WebBrowserComponent::Options options) const
{
    // The callbacks may outlive the table. A weak pointer lets them answer with an empty value
    // then, and keeps them from holding the handlers alive. Names added after this loop are not
    // registered with these options.
    std::weak_ptr<Shared> weak = shared;
    for (const auto& entry : shared->entries)
    {
        options = options.withNativeFunction (
            juce::Identifier (entry.name),
            [weak, name = entry.name] (const Arguments& arguments, Completion completion)
            {
                if (auto table = weak.lock())
                    run (*table, name, arguments, std::move (completion));
                else
                    completion (juce::var());
            });
    }
    return options;
}

void EditorFunctionTable::close()
{
    // The entries stay, so names() still lists them, while clearing the handlers releases whatever
    // they captured.
    shared->closed = true;
    for (auto& entry : shared->entries)
        entry.handler = nullptr;
}
} // namespace kestrine
