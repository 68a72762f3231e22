/*
 * Builds a table of direction-dependent filters once and then answers look-ups by name. The
 * constructor inserts the embedded binaural set, the stereo laws and the head models, and last the
 * DAFF files found on disk. Because insert keeps the first filter under a name, this order means
 * that a file cannot replace a built-in filter. getFilterFor turns the modes and choices of a user
 * and a channel into a name, and falls back to the stereo filter when that name has none.
 */
#include "HrtfCatalogue.h"

#include "BinauralFilter.h"
#include "VornaAnalyticHRTF.h"
#include "VornaStereoPanning.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

#include <VornaHrirData.h>

HrtfCatalogue::HrtfCatalogue()
    : HrtfCatalogue (getDefaultSearchRoot())
{
}

// The stream reads the embedded data in place: the false argument tells it to keep no copy of its
// own.
HrtfCatalogue::HrtfCatalogue (const juce::File& searchRoot)
    : builtInData (std::make_unique<juce::MemoryInputStream> (VornaHrirData::VornaHrir_daff,
                                                              (size_t) VornaHrirData::VornaHrir_daffSize, false))
{
    // The filter receives a bare pointer; the stream stays owned by builtInData.
    insert (binauralKey, std::make_unique<BinauralFilter> (builtInData.get()));
    hrtfList.set (binauralKey, "VORNA");

    struct StereoLaw
    {
        const char* key;
        const char* name;
        std::unique_ptr<DummyDirectionDependentFilter> filter;
    };

    // The table is not const because the loop below moves each filter out of it.
    StereoLaw laws[] {
        { "STEREO", "VORNA1", std::make_unique<VornaStereoPanningK1>() },
        { "STEREOK2", "VORNA2", std::make_unique<VornaStereoPanningK2>() },
        { "STEREOD1", "DiGiCo_Type1", std::make_unique<VornaStereoPanningD1>() },
        { "STEREOD2", "DiGiCo_Type2", std::make_unique<VornaStereoPanningD2>() },
    };

    for (auto& law : laws)
    {
        insert (law.key, std::move (law.filter));
        stereoLawList.set (law.key, law.name);
    }

    struct HeadModel
    {
        const char* key;
        const char* name;
        float spacing;
        bool eq;
    };

    // The spacing is the name's millimetres in metres, so 185 becomes 0.185. The first two rows
    // share a spacing and differ in the eq flag alone.
    const HeadModel headModels[] {
        { "STEREOK3-185-flat", "ORTF_185mm_flat", 0.185f, false },
        { "STEREOK3-185", "ORTF_185mm", 0.185f, true },
        { "STEREOK3-200", "ORTF_200mm", 0.2f, true },
        { "STEREOK3-230", "ORTF_230mm", 0.23f, true },
        { "STEREOK3-250", "ORTF_250mm", 0.25f, true },
        { "STEREOK3-300", "ORTF_300mm", 0.3f, true },
    };

    for (const auto& m : headModels)
    {
        insert (m.key, std::make_unique<VornaAnalyticHRTF> (m.spacing, m.eq));
        stereoLawList.set (m.key, m.name);
        // Head models are offered in both lists, whereas the panning laws above appear only among
        // the stereo laws.
        hrtfList.set (m.key, m.name);
    }

    addFilesFrom (searchRoot);
}

HrtfCatalogue::~HrtfCatalogue()
{
    // Filters go before builtInData, since the binaural one was built on that stream.
    filters.clear();
    stereoLawList.clear();
    hrtfList.clear();
    builtInData.reset();
}

juce::File HrtfCatalogue::getDefaultSearchRoot()
{
    const auto app = juce::File::getSpecialLocation (juce::File::currentApplicationFile);
    // An application bundle is a folder and is searched itself; a plain executable bin/app leads
    // to bin/HRTF.
    return app.isDirectory() ? app : app.getParentDirectory().getChildFile ("HRTF");
}

void HrtfCatalogue::addFilesFrom (const juce::File& searchRoot)
{
    if (! searchRoot.isDirectory())
        return;

    auto files = searchRoot.findChildFiles (juce::File::findFiles, true, "*.daff");
    if (files.isEmpty())
        return;

    // In path order, so that the first of two files with one name wins on every machine.
    files.sort();
    VornaLog::write ("INFO: Found " + juce::String (files.size()) + " more HRTFs");

    for (const auto& file : files)
    {
        // The key drops folder and extension, so a/Hall.daff and b/Hall.daff both become "Hall"
        // and only the first is kept. Files can be found by name through getFilter, but are not
        // added to the two lists for clients.
        const auto key = file.getFileNameWithoutExtension();
        auto filter = std::make_unique<BinauralFilter> (file.getFullPathName());

        // A filter that failed to load is deleted at the end of this pass, and its name stays free
        // for a later file.
        if (filter->isLoaded())
        {
            VornaLog::write ("Adding HRTF: " + key);
            insert (key, std::move (filter));
        }
    }
}

bool HrtfCatalogue::insert (const juce::String& name, std::unique_ptr<DummyDirectionDependentFilter> filter)
{
    return filters.emplace (name, std::move (filter)).second;
}

DummyDirectionDependentFilter* HrtfCatalogue::getFilter (const juce::String& name) const
{
    const auto it = filters.find (name);
    // The catalogue keeps ownership, so the pointer is valid only as long as the catalogue exists.
    return it != filters.end() ? it->second.get() : nullptr;
}

juce::StringArray HrtfCatalogue::getFilterNames() const
{
    juce::StringArray names;
    for (const auto& entry : filters)
        names.add (entry.first);
    return names;
}

juce::String HrtfCatalogue::getFilterNameFor (int userMode, int channelMode, bool useOwnChoice,
                                              const juce::String& stereoType, const juce::String& binauralType)
{
    // The smaller mode wins, so either side can hold the other down to stereo: user mode 4 with
    // channel mode 2 gives 2. A result of 1 takes the default branch and gives "STEREO" even when
    // useOwnChoice is set.
    switch (std::min (userMode, channelMode))
    {
        case 2:  return useOwnChoice ? stereoType : juce::String (stereoKey);
        case 3:
        case 4:  return useOwnChoice ? binauralType : juce::String (binauralKey);
        default: return stereoKey;
    }
}

DummyDirectionDependentFilter* HrtfCatalogue::getFilterFor (const RscUser& user, const RscUsersChannelSettings& channel,
                                                            int userMode, bool useOwnChoice) const
{
    const auto name = getFilterNameFor (userMode, channel.getChannelMode(), useOwnChoice,
                                        user.getStereoType(), user.getBinauralType());

    if (auto* filter = getFilter (name))
        return filter;

    VornaLog::write ("ERROR: HRTF not found: " + name);
    // The constructor has inserted this key, so the fallback finds a filter.
    return getFilter (stereoKey);
}
