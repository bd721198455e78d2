/*
 * Fills a resizable plugin window with one web view, whose page and assets come from
 * findWebResource() rather than from a server.
 */
#include "PluginEditor.h"
#include "WebResources.h"

KestrineAudioProcessorEditor::KestrineAudioProcessorEditor (KestrineAudioProcessor& p)
    : AudioProcessorEditor (p),
      browser (juce::WebBrowserComponent::Options {}
                   .withNativeIntegrationEnabled()
                   .withResourceProvider ([] (const auto& path) { return kestrine::findWebResource (path); }))
{
    addAndMakeVisible (browser);
    browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    setResizable (true, true);
    // Setting the size calls resized(), which gives the browser its first bounds.
    setSize (1200, 800);
}

void KestrineAudioProcessorEditor::resized()
{
    browser.setBounds (getLocalBounds());
}
