#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The maker's web site: its address is the application setting "WebSiteAddress" (a
// reserved example domain until it is configured), and its pages are named by path.
// Pages open in the system browser; tests put an opener of their own in its place.
namespace WebPages
{
    constexpr const char* siteKey = "WebSiteAddress";
    constexpr const char* defaultSite = "https://www.vorna.example";

    // The site's address with the path (a "/" put in front when missing) and, when a name is
    // given, the parameter name=value.
    juce::URL makePageUrl (const juce::String& path, const juce::String& parameterName,
                           const juce::String& parameterValue);

    // The address of a page as text, for the texts that name it.
    juce::String getPageAddress (const juce::String& path);

    // Opens the address in the system browser (or the test opener); false when that failed.
    bool open (const juce::URL& url);

    using Opener = std::function<bool (const juce::URL&)>;
    void setOpenerForTesting (Opener opener);
}
