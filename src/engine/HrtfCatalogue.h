#pragma once

#include "DummyDirectionDependentFilter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>

class RscUser;
class RscUsersChannelSettings;

// The engine's direction-dependent filters under their names: the built-in HRIR data set
// ("BINAURAL"), the four stereo panning laws, six variants of the head model and any
// further DAFF files found at start-up. It also keeps the two lists of choices the engine
// publishes to clients (stereo laws and HRTFs, each a key and a display name), and picks
// the filter for one channel of one mix.
//
// Filled completely by the constructor and read-only afterwards, so any thread may read it.
class HrtfCatalogue
{
public:
    // Searches the default place for further DAFF files (getDefaultSearchRoot).
    HrtfCatalogue();

    // Searches "*.daff" files below searchRoot (recursively) when it is a folder.
    explicit HrtfCatalogue (const juce::File& searchRoot);

    ~HrtfCatalogue();

    // The filter for a channel of a user's mix, by getFilterNameFor with the user's stereo
    // law and HRTF. A name without a filter logs "ERROR: HRTF not found: " + name and gives
    // the "STEREO" filter.
    DummyDirectionDependentFilter* getFilterFor (const RscUser& user, const RscUsersChannelSettings& channel,
                                                 int userMode, bool useOwnChoice) const;

    // The name of a channel's filter by the smaller of userMode and the channel's mode:
    // stereo ("STEREO", or the user's stereo law when useOwnChoice is set) for 1 and 2,
    // binaural ("BINAURAL", or the user's HRTF) for 3 and 4, "STEREO" otherwise.
    static juce::String getFilterNameFor (int userMode, int channelMode, bool useOwnChoice,
                                          const juce::String& stereoType, const juce::String& binauralType);

    // The filter of that name (case-sensitive), or none.
    DummyDirectionDependentFilter* getFilter (const juce::String& name) const;
    juce::StringArray getFilterNames() const;

    // Copies of the lists offered to clients; their key look-up ignores case.
    juce::StringPairArray getHrtfList() const { return hrtfList; }
    juce::StringPairArray getStereoLawList() const { return stereoLawList; }

    // 44 or 48: 44 for 44, 48 for 48, otherwise 44 below 46 and 48 from 46 on.
    void setSampleRateKHz (int kHz) noexcept { sampleRateKHz = toSupportedRateKHz (kHz); }
    int getSampleRateKHz() const noexcept { return sampleRateKHz; }
    static int toSupportedRateKHz (int kHz) noexcept { return kHz < 46 ? 44 : 48; }

    // Inside the application bundle where there is one; beside a plain executable, the
    // folder "HRTF" next to it.
    static juce::File getDefaultSearchRoot();

    static constexpr const char* stereoKey = "STEREO";
    static constexpr const char* binauralKey = "BINAURAL";

private:
    // Keeps an existing entry under the same name (the new filter is deleted).
    bool insert (const juce::String& name, std::unique_ptr<DummyDirectionDependentFilter> filter);
    void addFilesFrom (const juce::File& searchRoot);

    std::unique_ptr<juce::MemoryInputStream> builtInData;
    std::map<juce::String, std::unique_ptr<DummyDirectionDependentFilter>> filters;
    juce::StringPairArray stereoLawList { true };
    juce::StringPairArray hrtfList { true };
    std::atomic<int> sampleRateKHz { 48 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HrtfCatalogue)
};
