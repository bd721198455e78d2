/*
 * Hands each hook of the editor on to the features in the order they were added, so an earlier
 * feature has finished a hook before a later one starts it. The list owns its features: add takes
 * them over and clear destroys them from the back. Plain functions join through a wrapper that
 * leaves every other hook at its empty default.
 */
#include "plugin/editor/EditorFeature.h"

namespace kestrine
{
std::unique_ptr<EditorFeature> makeFunctionsFeature (std::function<void (EditorFunctionTable&)> define)
{
    struct Functions final : EditorFeature
    {
        explicit Functions (std::function<void (EditorFunctionTable&)> d) : defineThem (std::move (d)) {}
        void defineFunctions (EditorFunctionTable& table) override { defineThem (table); }
        std::function<void (EditorFunctionTable&)> defineThem;
    };
    return std::make_unique<Functions> (std::move (define));
}

void EditorFeatureList::add (std::unique_ptr<EditorFeature> feature)
{
    jassert (feature != nullptr);
    features.push_back (std::move (feature));
}

void EditorFeatureList::defineFunctions (EditorFunctionTable& table)
{
    for (auto& feature : features)
        feature->defineFunctions (table);
}

void EditorFeatureList::beforeFrames()
{
    for (auto& feature : features)
        feature->beforeFrames();
}

void EditorFeatureList::afterFrames (const EditorTickFrames& frames)
{
    for (auto& feature : features)
        feature->afterFrames (frames);
}

void EditorFeatureList::duringSpectrumFrame()
{
    for (auto& feature : features)
        feature->duringSpectrumFrame();
}

void EditorFeatureList::addToSnapshotState (SnapshotCaptureStatus& status) const
{
    for (const auto& feature : features)
        feature->addToSnapshotState (status);
}

void EditorFeatureList::addToDebugState (juce::DynamicObject& state) const
{
    for (const auto& feature : features)
        feature->addToDebugState (state);
}

void EditorFeatureList::clear()
{
    // Popping from the back fixes the order; a vector's own clear promises none.
    while (! features.empty())
        features.pop_back();
}
} // namespace kestrine
