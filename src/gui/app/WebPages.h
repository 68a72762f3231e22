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

    // An address from settings or mix data in the form a browser may be handed: only http and
    // https with a host, trimmed, every character outside the address syntax percent-encoded;
    // empty for anything else (which callers show as text only).
    juce::String makeSafeWebAddress (const juce::String& text);

    // Opens the address when makeSafeWebAddress accepts it; false otherwise or when opening failed.
    bool openWebAddress (const juce::String& text);

    using Opener = std::function<bool (const juce::URL&)>;
    void setOpenerForTesting (Opener opener);
}
