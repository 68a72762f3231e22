#include "WebPages.h"

#include "messaging/AppSettings.h"

#include <cstdlib>

namespace
{
    WebPages::Opener& testOpener()
    {
        static WebPages::Opener opener;
        return opener;
    }
}

juce::URL WebPages::makePageUrl (const juce::String& path, const juce::String& parameterName,
                                 const juce::String& parameterValue)
{
    auto site = getAppSettings()->getValue (siteKey, defaultSite).trim();
    if (site.isEmpty())
        site = defaultSite;

    while (site.endsWithChar ('/'))
        site = site.dropLastCharacters (1);

    juce::URL url (site + (path.startsWithChar ('/') ? path : "/" + path));
    if (parameterName.isNotEmpty())
        url = url.withParameter (parameterName, parameterValue);

    return url;
}

juce::String WebPages::getPageAddress (const juce::String& path)
{
    return makePageUrl (path, {}, {}).toString (true);
}

bool WebPages::open (const juce::URL& url)
{
    if (auto& opener = testOpener())
        return opener (url);

    // Test runs and CI machines never start a browser.
    if (std::getenv ("CI") != nullptr || std::getenv ("VORNA_NO_SHELL_OPEN") != nullptr)
        return false;

    return url.launchInDefaultBrowser();
}

void WebPages::setOpenerForTesting (Opener opener)
{
    testOpener() = std::move (opener);
}
