// The icon loader of the element base: embedded SVG assets, kiosk images from the
// application-data folder and the built-in placeholder, recoloured to the theme and kept
// in one cache from the first element's construction to the last one's destruction.

#include "OscGUIElement.h"

#include "ColourTheme.h"
#include "assets/EmbeddedAssets.h"
#include "SvgIcons.h"
#include "UntrustedImages.h"

#include "messaging/DataFolders.h"

#include <cstring>
#include <map>

namespace
{
    // Used on the message thread only, like the elements that own it.
    struct IconCache
    {
        int users = 0;
        std::map<juce::String, std::unique_ptr<juce::Drawable>> icons;
        std::unique_ptr<juce::Drawable> overflow;
    };

    IconCache& getCache()
    {
        static IconCache cache;
        return cache;
    }

    const juce::Colour purple (0xff702482);
    const juce::Colour purpleTwin (0xff6f2481);

    // The brand mark in white on a transparent ground, for names found nowhere.
    const char* const placeholderSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"70\" height=\"70\" viewBox=\"0 0 70 70\">"
        "<circle cx=\"35\" cy=\"35\" r=\"31\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"4\"/>"
        "<path d=\"M19 21 L35 51 L51 21\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"7\" "
        "stroke-linejoin=\"round\" stroke-linecap=\"round\"/></svg>";

    std::unique_ptr<juce::Drawable> parseSvgText (const char* data, int size)
    {
        if (data == nullptr || size <= 0)
            return nullptr;

        const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
        return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    }

    juce::Colour textColourFor (bool isOn)
    {
        return isOn ? getButtonTextOnColour() : getButtonTextOffColour();
    }

    // Both purples pass through white, so that purple and white parts end alike.
    void recolourDesign (juce::Drawable& d, bool isOn)
    {
        d.replaceColour (purpleTwin, purple);
        d.replaceColour (purple, juce::Colours::white);
        d.replaceColour (juce::Colours::white, textColourFor (isOn));
    }

    void recolourFileImage (juce::Drawable& d, bool isOn)
    {
        d.replaceColour (purple, getVornaPurpleColour());
        d.replaceColour (purpleTwin, getVornaPurpleColour());
        d.replaceColour (juce::Colours::white, textColourFor (isOn));
    }

    // Beyond the bound an icon lives in the overflow slot until the next one takes it: callers
    // copy what they are given at once.
    juce::Drawable* store (const juce::String& key, std::unique_ptr<juce::Drawable> drawable)
    {
        drawable->setName (key);
        auto* result = drawable.get();
        auto& cache = getCache();
        if ((int) cache.icons.size() < SvgIcons::maxCachedIcons)
            cache.icons[key] = std::move (drawable);
        else
            cache.overflow = std::move (drawable);
        return result;
    }

    juce::String withSvgSuffix (const juce::String& requestedName)
    {
        auto name = requestedName;
        if (! name.endsWith ("_svg") && ! name.contains ("KioskMode"))
            name << "_svg";
        return name;
    }

    bool hasEmbeddedAsset (const juce::String& name)
    {
        int size = 0;
        return getEmbeddedAsset (name.toRawUTF8(), size) != nullptr;
    }

    std::unique_ptr<juce::Drawable> findIconFile (const juce::String& name)
    {
        const auto folder = getAppDataFolder();
        if (! folder.isDirectory())
            return nullptr;

        auto files = folder.findChildFiles (juce::File::findFiles, false, name + ".*");
        if (files.isEmpty())
            return nullptr;

        files.sort();
        return UntrustedImages::createDrawableFromFile (files.getFirst());
    }
}

juce::Drawable* OscGUIElement::getKnownSvgIcon (const juce::String& requestedName, bool recolour)
{
    if (SvgIcons::isEmbeddedIcon (requestedName))
        return getSvgIcon (requestedName, recolour);

    // One placeholder for every unknown name, under a key no asset has.
    return getSvgIcon (withSvgSuffix (requestedName).contains ("_on_") ? "\x01placeholder_on_svg" : "\x01placeholder_svg",
                       recolour);
}

bool SvgIcons::isEmbeddedIcon (const juce::String& requestedName)
{
    const auto name = withSvgSuffix (requestedName);
    return hasEmbeddedAsset (name) || (name.contains ("_on_") && hasEmbeddedAsset (name.replace ("_on_", "_")));
}

juce::Drawable* OscGUIElement::getSvgIcon (const juce::String& requestedName, bool recolour)
{
    const auto name = withSvgSuffix (requestedName);

    const auto key = name.replace ("_svg", "");
    const bool isOn = name.contains ("_on_");

    auto& cache = getCache();
    if (auto found = cache.icons.find (key); found != cache.icons.end())
        return found->second.get();

    int size = 0;
    const auto* asset = getEmbeddedAsset (name.toRawUTF8(), size);
    auto drawable = parseSvgText (asset, size);

    if (drawable == nullptr && isOn)
    {
        const auto offName = name.replace ("_on_", "_");
        int offSize = 0;
        if (getEmbeddedAsset (offName.toRawUTF8(), offSize) != nullptr)
            drawable = getSvgIcon (offName, true)->createCopy();
    }

    if (drawable != nullptr)
    {
        if (recolour)
            recolourDesign (*drawable, isOn);
        return store (key, std::move (drawable));
    }

    if (auto fromFile = name.startsWithChar (1) ? nullptr : findIconFile (name))
    {
        if (recolour)
            recolourFileImage (*fromFile, isOn);
        return store (key, std::move (fromFile));
    }

    auto placeholder = parseSvgText (placeholderSvg, (int) std::strlen (placeholderSvg));
    jassert (placeholder != nullptr);
    recolourDesign (*placeholder, isOn);
    return store (key, std::move (placeholder));
}

void SvgIcons::acquireCache()
{
    ++getCache().users;
}

void SvgIcons::releaseCache()
{
    auto& cache = getCache();
    if (--cache.users <= 0)
    {
        cache.users = 0;
        cache.icons.clear();
        cache.overflow.reset();
    }
}

bool SvgIcons::isCached (const juce::String& key)
{
    return getCache().icons.count (key) > 0;
}

int SvgIcons::getNumCached()
{
    return (int) getCache().icons.size();
}
