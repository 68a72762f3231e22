/*
 * Builds addresses on the configured site and hands addresses to the system browser. Pages named
 * by path are put together in makePageUrl; free text first passes makeSafeWebAddress, and
 * openWebAddress does not open what that refuses. Opening ends in open, where a test opener, once
 * set, takes the browser's place.
 */
#include "WebPages.h"

#include "messaging/AppSettings.h"

#include <cstdlib>

namespace
{
    WebPages::Opener& testOpener()
    {
        // Constructed at first use, so it does not depend on the order of static initialisation.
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

    // A setting that ends in "//", joined with the path "info", thus ends in "/info" without
    // doubled slashes.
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
    // Asked before the environment check, so that a test opener also works on CI machines.
    if (auto& opener = testOpener())
        return opener (url);

    // Test runs and CI machines never start a browser.
    if (std::getenv ("CI") != nullptr || std::getenv ("VORNA_NO_SHELL_OPEN") != nullptr)
        return false;

    return url.launchInDefaultBrowser();
}

juce::String WebPages::makeSafeWebAddress (const juce::String& text)
{
    const auto address = text.trim();
    const auto schemeEnd = address.indexOf ("://");
    const auto scheme = address.substring (0, schemeEnd).toLowerCase();
    if (schemeEnd < 0 || (scheme != "http" && scheme != "https"))
        return {};

    const auto rest = address.substring (schemeEnd + 3);
    const auto host = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false)
                          .upToFirstOccurrenceOf ("#", false, false);
    // An "@" would put a user name in front of the real host, and some browsers read a backslash
    // as a slash.
    if (host.isEmpty() || host.containsChar ('@') || host.containsChar ('\\'))
        return {};

    // Characters of the address syntax stay, a "%" only before two hexadecimal digits.
    static const juce::String legal ("-._~:/?#[]@!$&'()*+,;=");
    const auto isHex = [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c) >= 0; };
    const std::string bytes (rest.toRawUTF8());
    juce::String encoded;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // Works on UTF-8 bytes: "ü" becomes "%C3%BC", a blank "%20". "a%20" stays as it is, but in
        // "a%2" too few digits follow, so its "%" turns into "%25" and the result is "a%252".
        const auto u = (unsigned char) bytes[i];
        const bool plain = u < 0x80 && (juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) u)
                                        || legal.containsChar ((juce::juce_wchar) u));
        const bool escape = u == '%' && i + 2 < bytes.size() && isHex (bytes[i + 1]) && isHex (bytes[i + 2]);
        if (plain || escape)
            encoded << juce::String::charToString ((juce::juce_wchar) u);
        else
            encoded << "%" << juce::String::toHexString ((int) u).toUpperCase().paddedLeft ('0', 2);
    }

    return scheme + "://" + encoded;
}

bool WebPages::openWebAddress (const juce::String& text)
{
    const auto address = makeSafeWebAddress (text);
    return address.isNotEmpty() && open (juce::URL (address));
}

void WebPages::setOpenerForTesting (Opener opener)
{
    testOpener() = std::move (opener);
}
