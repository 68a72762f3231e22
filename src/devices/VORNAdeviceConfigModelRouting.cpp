// What each processor model says about its audio interfaces (names, channel counts, which
// pairs may be routed, which may be master clock), how it maps a requested routing onto
// its hardware routings, and its default and fixed routings.

#include "VORNAdeviceConfig.h"
#include "VORNAdeviceConfigVORNAgorvel.h"
#include "VORNAdeviceConfigVORNAlostrepane.h"
#include "VORNAdeviceConfigVORNAsulm.h"
#include "VORNAdeviceConfigVORNAtirne.h"
#include "VORNAdeviceConfigVORNAwemberast.h"
#include "VORNAdeviceConfigVORNAxjq.h"
#include "RoutingConflicts.h"

#include "messaging/VornaLog.h"

#include <atomic>

namespace
{
    const char* const cueOut = "CUE out";
    const char* const cueIn = "CUE in";
    // The mapping puts this name, or LinkA on the large processor, in place of the engine's, so
    // stored routings name the engine while the mapped entries name the hardware behind it.
    const char* const hrtf = "HRTF";
    const char* const linkA = "LinkA";
    const char* const silence = VORNAdeviceConfig::silenceInterface;
    const char* const engine = VORNAdeviceConfig::engineInterface;

    // The comparison is exact, including case, so "Madi" and "MADI" count as two different
    // interfaces.
    bool isOneOf (const juce::String& name, std::initializer_list<const char*> names)
    {
        for (auto* candidate : names)
            if (name == candidate)
                return true;

        return false;
    }

    // The routing comes in by value, so the caller's block keeps its own sink and can be sent to a
    // second one as well.
    RoutingObject withSink (RoutingObject routing, const juce::String& sink)
    {
        routing.setSnk (sink);
        return routing;
    }

    RoutingObject withSource (RoutingObject routing, const juce::String& source)
    {
        routing.setSrc (source);
        return routing;
    }

    // The current boosts of the personal mixer; written by its setters, read by its routings.
    std::atomic<float> currentMicBoost { 0.0f };
    // The routings do not use this value; setDigitalBoost compares against it to leave early when
    // nothing changes.
    std::atomic<float> currentDigitalBoost { 0.0f };

    // Caps the boost at 18 dB when it is read: 24 gives 18 and 12 stays 12. There is no lower
    // limit, and the stored setting keeps the uncapped value.
    float getEffectiveMicBoost()
    {
        return juce::jmin (currentMicBoost.load(), 18.0f);
    }

    // A cue pass-through that feeds itself would be remapped for ever; mapping gives up
    // beyond this depth.
    constexpr int maximumMappingDepth = 16;
    // Counted per thread, so mappings that run at the same time on other threads do not use up
    // this one's depth.
    thread_local int mappingDepth = 0;

    // The blocks a mapping stage works on. An entry that already is one block stays as it
    // is: a rewritten channel (the personal mixer's XLR output lands on channel 6) must not
    // be moved back onto the block grid when it is mapped again.
    RoutingTable splitIntoMappingBlocks (const RoutingObject& routing)
    {
        // A routing counts as one block when its channel count equals its own resolution: 1
        // channel at resolution 1 passes unchanged, 2 channels at resolution 1 are split.
        if (routing.nCh == routing.MinRes)
        {
            RoutingTable single;
            single.add (routing);
            return single;
        }

        return routing.splitIntoMinimumResolutionBlocks();
    }

    // Counts one level of nested mapping for as long as it lives. The destructor lowers the count
    // on every way out of the mapping, so an early return cannot leave it raised. Sixteen nested
    // levels are allowed, and the seventeenth reports too deep.
    struct MappingDepth
    {
        MappingDepth()  { ++mappingDepth; }
        ~MappingDepth() { --mappingDepth; }
        bool isTooDeep() const { return mappingDepth > maximumMappingDepth; }
    };
}

//==============================================================================
// Base model

bool VORNAdeviceConfig::isInterfaceSupported (const RoutingObject& routing)
{
    return ! (routing.Snk == engine && routing.Src == engine);
}

// The engine's count comes from the configuration and needs no router. For other names -1 means
// that nobody could be asked, which callers must keep apart from 0 channels.
int VORNAdeviceConfig::getNumberOfSinkChannels (const juce::String& interfaceName)
{
    if (interfaceName == engine)
        return getTotalNumberOfInputs();

    if (router == nullptr)
    {
        VornaLog::write ("ERROR: Router is 0 ");
        return -1;
    }

    return router->getNumberOfSinkChannels (interfaceName);
}

// Each user has a left and a right channel, so 16 users give 32 engine outputs.
int VORNAdeviceConfig::getNumberOfSourceChannels (const juce::String& interfaceName)
{
    if (interfaceName == engine)
        return 2 * getTotalNumberOfUsers();

    if (router == nullptr)
    {
        VornaLog::write ("ERROR: Router is 0 ");
        return -1;
    }

    return router->getNumberOfSourceChannels (interfaceName);
}

juce::StringArray VORNAdeviceConfig::getLocalInterfaceNames()
{
    return {};
}

// The identity mapping: the routing is its own single hardware entry. The models also use it as
// the last step of their own mappings.
RoutingTable VORNAdeviceConfig::mapRoutingToHardware (const RoutingObject& routing)
{
    RoutingTable result;
    result.add (routing);
    return result;
}

// Cuts the routing into blocks, maps each to itself and joins the neighbours again. The call names
// the base class on purpose: the models that use this helper override mapRoutingToHardware with a
// call to it, so a virtual call would come straight back here without end.
RoutingTable VORNAdeviceConfig::mapBlocksThroughIdentity (const RoutingObject& routing)
{
    RoutingTable result;

    for (const auto& block : routing.splitIntoMinimumResolutionBlocks())
        result.addArray (VORNAdeviceConfig::mapRoutingToHardware (block));

    joinAdjacentRoutings (result);
    return result;
}

//==============================================================================
// Small fixed-matrix processor (400)

bool VORNAdeviceConfigVORNAsulm::isValidSinkInterface (const juce::String& name)
{
    // This list steers which sinks the default routing silences. connectSinkToSource does not ask
    // it, so the fixed routings below can still feed Dante and Analog.
    return name == engine;
}

bool VORNAdeviceConfigVORNAsulm::isValidSourceInterface (const juce::String& name)
{
    return isOneOf (name, { "Optical", "Dante" });
}

RoutingTable VORNAdeviceConfigVORNAsulm::mapRoutingToHardware (const RoutingObject& routing)
{
    return mapBlocksThroughIdentity (routing);
}

void VORNAdeviceConfigVORNAsulm::createDefaultRouting()
{
    // The base routing has to come first: it silences the valid sinks, and applied later it would
    // wipe out the model's own entries.
    VORNAdeviceConfig::createDefaultRouting();
    setClockSource ("Dante", false);
    // The values are sink, first sink channel, source, first source channel, channel count, level
    // in dB and block size. Here Dante 1 to 24 feed engine inputs 1 to 24 in blocks of 8.
    applyRouting ({ engine, 1, "Dante", 1, 24, 0.0f, 8 });
}

void VORNAdeviceConfigVORNAsulm::applyFixedRoutings()
{
    // connectSinkToSource applies these again before it stores a change, so a routing onto the
    // same sink channels does not last. Optical 1 to 24 land on Dante 17 to 40, directly behind
    // the 16 engine channels.
    applyRoutings ({ { "Dante", 1, engine, 1, 16, 0.0f, 8 },
                     { "Dante", 17, "Optical", 1, 24, 0.0f, 8 },
                     { "Analog", 9, engine, 1, 8, 0.0f, 8 } });
}

//==============================================================================
// Main fixed-matrix processor (1000)

bool VORNAdeviceConfigVORNAgorvel::isValidSinkInterface (const juce::String& name)
{
    // As a sink, MADI needs its own setting on and MADI2 off. As a source, below, it stays valid
    // with MADI2 on.
    if (name == "MADI")
        return getBoolValue ("MADI", false) && ! getBoolValue ("MADI2", false);

    return isOneOf (name, { engine, "Optical", "Dante", "CueInput 7-8", "Analog" });
}

bool VORNAdeviceConfigVORNAgorvel::isValidSourceInterface (const juce::String& name)
{
    if (name == "MADI")
        return getBoolValue ("MADI", false);

    // MADI2 adds to MADI and does not replace it, so its own setting counts only while MADI is on
    // too.
    if (name == "MADI2")
        return getBoolValue ("MADI2", false) && getBoolValue ("MADI", false);

    return isOneOf (name, { engine, "Optical", "Dante" });
}

// Rounds up by adding 7 before the integer division. Three users need 6 + 2 = 8 channels and get
// 8; four users need 10 and get 16.
int VORNAdeviceConfigVORNAgorvel::getNumberOfSourceChannels (const juce::String& name)
{
    // The users' pairs and two more channels, in whole blocks of 8.
    if (name == engine)
        return 8 * ((2 * getNumberOfUsers() + 2 + 7) / 8);

    return VORNAdeviceConfig::getNumberOfSourceChannels (name);
}

RoutingTable VORNAdeviceConfigVORNAgorvel::mapRoutingToHardware (const RoutingObject& routing)
{
    return mapBlocksThroughIdentity (routing);
}

void VORNAdeviceConfigVORNAgorvel::createDefaultRouting()
{
    VORNAdeviceConfig::createDefaultRouting();
    setClockSource ("Dante", false);
    applyRoutings ({ { engine, 1, "Dante", 1, 64, 0.0f, 8 },
                     { "Dante", 1, engine, 1, 32, 0.0f, 8 },
                     { "Analog", 1, engine, 1, 8, 0.0f, 8 } });

    // Engine outputs 9 to 16 exist from four users on; with three users the engine has just 8
    // source channels, so this second block would have nothing to read.
    if (getNumberOfUsers() >= 4)
        applyRouting ({ "Analog", 9, engine, 9, 8, 0.0f, 8 });
}

//==============================================================================
// Common base of the Zynq models

bool VORNAdeviceConfigZynq::isInterfaceSupported (const RoutingObject& routing)
{
    // The default overlay feeds the cue output from the cue input, so this opposite direction
    // would close a ring between the two. connectSinkToSource answers it with notAvailable.
    if (routing.Snk == cueIn && routing.Src == cueOut)
        return false;

    return VORNAdeviceConfig::isInterfaceSupported (routing);
}

juce::StringArray VORNAdeviceConfigZynq::getLocalInterfaceNames()
{
    return { engine, cueOut, cueIn };
}

// Returns three kinds of answer: 2 for a cue end used in its own direction, 0 for one used the
// wrong way round, and -1 for a name that is not a cue end. The cue input is a sink and the cue
// output is a source.
int VORNAdeviceConfigZynq::getCueChannels (const juce::String& name, bool asSink)
{
    if (name == cueOut)
        return asSink ? 0 : 2;

    if (name == cueIn)
        return asSink ? 2 : 0;

    return -1;
}

int VORNAdeviceConfigZynq::getNumberOfSinkChannels (const juce::String& name)
{
    // The test must let 0 through, since 0 is a real answer here. With a test for more than 0, the
    // wrong direction of a cue end would be passed on to the router.
    if (const int cue = getCueChannels (name, true); cue >= 0)
        return cue;

    return VORNAdeviceConfig::getNumberOfSinkChannels (name);
}

int VORNAdeviceConfigZynq::getNumberOfSourceChannels (const juce::String& name)
{
    if (const int cue = getCueChannels (name, false); cue >= 0)
        return cue;

    return VORNAdeviceConfig::getNumberOfSourceChannels (name);
}

RoutingTable VORNAdeviceConfigZynq::mapRoutingToHardware (const RoutingObject& routing)
{
    return mapThroughZynq (routing);
}

// Finds the real ends behind the cue interfaces and the engine name. With XJQ 33 stored as fed
// from CUE out 1, a routing from XJQ 5 into CUE out 1 becomes XJQ 33 from XJQ 5. It reads
// mainRoutings directly, so the caller should hold that table's lock, as connectSinkToSource does.
RoutingTable VORNAdeviceConfigZynq::mapThroughZynq (const RoutingObject& routing)
{
    const MappingDepth depth;
    RoutingTable output;

    // An empty table ends just this branch; entries already found on other branches are kept by
    // the callers.
    if (depth.isTooDeep())
    {
        VornaLog::write ("ERROR: Routing pass-through loop: " + routing.toString());
        return output;
    }

    const int resolution = getMinimumRoutingResolution();

    for (const auto& block : splitIntoMappingBlocks (routing))
    {
        // Entries that read the cue output or feed the cue input stay as they are. They are the
        // stored half of a pass-through, and the two branches below look them up when the other
        // half is mapped.
        if (block.Src == cueOut || block.Snk == cueIn)
        {
            output.add (block);
        }
        else if (block.Snk == cueOut)
        {
            // The cue output passes on to wherever the stored routings send it.
            for (const auto& stored : mainRoutings)
            {
                // The lookup sees what is stored at this moment. The routing being connected joins
                // the table only after its mapping, so a sink attached to the cue output later is
                // reached when the feeding routing is applied again.
                if (stored.Src != cueOut)
                    continue;

                for (const auto& storedBlock : stored.splitIntoMinimumResolutionBlocks())
                {
                    // Matches channel by channel: a block that feeds CUE out 2 continues only
                    // through stored blocks that read CUE out 2. Several matches give several
                    // hardware entries, one for each sink.
                    if (storedBlock.SrcCh != block.SnkCh)
                        continue;

                    RoutingObject passed (storedBlock.Snk, storedBlock.SnkCh, block.Src, block.SrcCh,
                                          block.getUsableChannelCount(), block.PaddB, resolution);
                    // The merge partner belongs to the source side, which here is the incoming
                    // block. In the cue input case below the source comes from the stored entry,
                    // and so does the partner.
                    passed.setMerge (block.Mrg, block.MrgCh);
                    // Goes back through the model's own mapping, since the new ends may be the
                    // engine, a model-specific name or another cue end. If the source is the cue
                    // input, the next round resolves that too. MappingDepth counts these rounds.
                    output.addArray (mapRoutingToHardware (passed));
                }
            }
        }
        else if (block.Src == cueIn)
        {
            // The cue input carries whatever the stored routings feed into it.
            for (const auto& stored : mainRoutings)
            {
                if (stored.Snk != cueIn)
                    continue;

                for (const auto& storedBlock : stored.splitIntoMinimumResolutionBlocks())
                {
                    if (storedBlock.SnkCh != block.SrcCh)
                        continue;

                    // Keeps the block's sink and takes the stored source: engine 7 from CUE in 1,
                    // with CUE in 1 stored as fed from XJQ 3, becomes engine 7 from XJQ 3, and the
                    // next round turns the engine into HRTF.
                    RoutingObject passed (block.Snk, block.SnkCh, storedBlock.Src, storedBlock.SrcCh,
                                          block.getUsableChannelCount(), block.PaddB, resolution);
                    passed.setMerge (storedBlock.Mrg, storedBlock.MrgCh);
                    output.addArray (mapRoutingToHardware (passed));
                }
            }
        }
        else if (block.Snk == engine)
        {
            // Once the engine is renamed, the next round no longer matches this branch, so the
            // renaming ends after one step for each side.
            output.addArray (mapRoutingToHardware (withSink (block, hrtf)));
        }
        else if (block.Src == engine)
        {
            output.addArray (mapRoutingToHardware (withSource (block, hrtf)));
        }
        else
        {
            output.add (block);
        }
    }

    // The entries are final here, so the base version is named explicitly. The virtual one would
    // map them all over again and come back to this loop.
    RoutingTable result;
    for (const auto& entry : output)
        result.addArray (VORNAdeviceConfig::mapRoutingToHardware (entry));

    joinAdjacentRoutings (result);
    return result;
}

//==============================================================================
// Mixing-interface card model (2000)

bool VORNAdeviceConfigVORNAxjq::isValidSinkInterface (const juce::String& name)
{
    return isOneOf (name, { "XJQ", engine, cueIn });
}

bool VORNAdeviceConfigVORNAxjq::isValidSourceInterface (const juce::String& name)
{
    return isOneOf (name, { "XJQ", engine, cueOut });
}

// Asks the base class directly, so each name but the engine's goes to the router, the cue ends
// included.
int VORNAdeviceConfigVORNAxjq::getNumberOfSinkChannels (const juce::String& name)
{
    return VORNAdeviceConfig::getNumberOfSinkChannels (name);
}

// Serves as both the default and the fixed routing, so these sinks and the clock choice are put
// back whenever the fixed routings are applied. The clock is set without storing because this also
// runs inside a connection that stores at its end.
void VORNAdeviceConfigVORNAxjq::applyCardRoutings()
{
    setClockSource ("XJQ", false);
    applyRoutings ({ { engine, 1, "XJQ", 1, 64, 0.0f, 1 },
                     { "XJQ", 1, engine, 1, 32, 0.0f, 1 },
                     { "XJQ", 33, cueOut, 1, 2, 0.0f, 1 } });
}

void VORNAdeviceConfigVORNAxjq::createDefaultRouting()
{
    VORNAdeviceConfig::createDefaultRouting();
    applyCardRoutings();
}

void VORNAdeviceConfigVORNAxjq::applyFixedRoutings()
{
    applyCardRoutings();
}

//==============================================================================
// Large processor, first engine (3000)

bool VORNAdeviceConfigVORNAwemberast::isValidSinkInterface (const juce::String& name)
{
    return isOneOf (name, { "XJQ1", "XJQ2", "XJQ3", engine, "HeadPhone", cueIn });
}

bool VORNAdeviceConfigVORNAwemberast::isValidSourceInterface (const juce::String& name)
{
    return isOneOf (name, { "XJQ1", "XJQ2", "XJQ3", engine, cueOut });
}

// The headphone is an output with two channels, so it counts 2 as a sink and 0 as a source.
int VORNAdeviceConfigVORNAwemberast::getNumberOfSinkChannels (const juce::String& name)
{
    return name == "HeadPhone" ? 2 : VORNAdeviceConfigZynq::getNumberOfSinkChannels (name);
}

int VORNAdeviceConfigVORNAwemberast::getNumberOfSourceChannels (const juce::String& name)
{
    return name == "HeadPhone" ? 0 : VORNAdeviceConfigZynq::getNumberOfSourceChannels (name);
}

// Divides the engine between HRTF on this side and the second engine behind LinkA, then lets
// mapThroughZynq resolve the cue ends. With 32 users the outputs are divided and the inputs
// doubled; otherwise the inputs are divided at channel 64. Renamed blocks run through here again,
// no longer match the engine, and move on to the second stage.
RoutingTable VORNAdeviceConfigVORNAwemberast::mapRoutingToHardware (const RoutingObject& routing)
{
    const int users = getTotalNumberOfUsers();
    RoutingTable goesOn;

    for (const auto& block : splitIntoMappingBlocks (routing))
    {
        RoutingTable added;

        if (block.Snk == engine)
        {
            if (users == 32)
            {
                // Both engines get the same inputs.
                VornaLog::write ("DEBUG: I will ALSO route to LinkA");
                added.add (withSink (block, hrtf));
                added.add (withSink (block, linkA));
            }
            else if (block.SnkCh <= 64)
            {
                added.add (withSink (block, hrtf));
                VornaLog::write ("DEBUG: I will NOT route to EngineB");
            }
            else
            {
                VornaLog::write ("DEBUG: I will route channels above 64 to EngineB instead.");
                // The second engine counts its inputs from 1 again: engine 65 becomes LinkA 1 and
                // engine 128 becomes LinkA 64.
                added.add ({ linkA, block.SnkCh - 64, block.Src, block.SrcCh,
                             block.getUsableChannelCount(), block.PaddB, 1 });
            }
        }

        if (block.Src == engine)
        {
            if (users == 16)
            {
                // Each user's pair is the sum of both engines.
                VornaLog::write ("DEBUG: I will merge HRTF and EngineB instead");
                auto merged = withSource (block, hrtf);
                // Both partners use the same channel number, so output 5 is HRTF 5 plus LinkA 5.
                // With 16 users the inputs are divided between the engines, and either one alone
                // would lack the other's share.
                merged.setMerge (linkA, block.SrcCh);
                added.add (merged);
            }
            else if (block.SrcCh <= 32)
            {
                added.add (withSource (block, hrtf));
                VornaLog::write ("DEBUG: I will route from HRTF instead");
            }
            else if (block.SrcCh <= 64)
            {
                auto second = withSource (block, linkA);
                // With 32 users the second engine serves the upper half: the pair of user 17,
                // engine 33 and 34, is read from LinkA 1 and 2.
                second.SrcCh -= 32;
                added.add (second);
                VornaLog::write ("DEBUG: I will route from EngineB instead");
            }
        }

        // No replacement was made, so the block leaves this stage unchanged. Mapping it again here
        // would never end.
        if (added.isEmpty())
            goesOn.add (block);
        else
            for (const auto& entry : added)
                goesOn.addArray (mapRoutingToHardware (entry));
    }

    RoutingTable result;
    // Calls the Zynq stage by its own name. Cue pass-throughs found there return to this method,
    // so an engine end behind a cue is divided between the engines as well.
    for (const auto& entry : goesOn)
        result.addArray (mapThroughZynq (entry));

    joinAdjacentRoutings (result);
    return result;
}

void VORNAdeviceConfigVORNAwemberast::createDefaultRouting()
{
    VORNAdeviceConfig::createDefaultRouting();
    setClockSource ("XJQ1", false);

    // With 32 users there are 64 inputs, shared by both engines, and 64 outputs go to each card.
    // Otherwise there are 128 inputs and 32 outputs, and the headphone follows the cue output.
    if (getTotalNumberOfUsers() == 32)
    {
        applyRoutings ({ { engine, 1, "XJQ1", 1, 64, 0.0f, 1 },
                         { "XJQ1", 1, engine, 1, 64, 0.0f, 1 },
                         { "XJQ2", 1, engine, 1, 64, 0.0f, 1 },
                         { "XJQ3", 1, engine, 1, 64, 0.0f, 1 } });
    }
    else
    {
        // The second card's inputs feed the second engine.
        applyRoutings ({ { engine, 1, "XJQ1", 1, 64, 0.0f, 1 },
                         { engine, 65, "XJQ2", 1, 64, 0.0f, 1 },
                         { "XJQ1", 1, engine, 1, 32, 0.0f, 1 },
                         { "XJQ2", 1, engine, 1, 32, 0.0f, 1 },
                         { "XJQ3", 1, engine, 1, 32, 0.0f, 1 },
                         { "HeadPhone", 1, cueOut, 1, 2, 0.0f, 1 } });
    }
}

void VORNAdeviceConfigVORNAwemberast::applyFixedRoutings()
{
    // Sent nowhere by itself; the mapping joins the outputs of both engines.
    applyRouting ({ silence, 1, engine, 1, getTotalNumberOfUsers() == 32 ? 64 : 32, 0.0f, 1 });
}

//==============================================================================
// Large processor, second engine (4000)

bool VORNAdeviceConfigVORNAwemberastEngineB::isValidSinkInterface (const juce::String&)   { return true; }
bool VORNAdeviceConfigVORNAwemberastEngineB::isValidSourceInterface (const juce::String&) { return true; }

// Each pair is sink first, then source. connectSinkToSource asks once for the requested routing
// and again for each mapped entry, so the list must cover both levels; the HRTF pairs match what
// mapThroughZynq makes out of the engine.
bool VORNAdeviceConfigVORNAwemberastEngineB::isInterfaceSupported (const RoutingObject& routing)
{
    static constexpr const char* pairs[][2] = { { "3Zizo", "LinkA" }, { "LinkA", "3Zizo" }, { "LinkA", "HRTF" },
                                                { "HRTF", "LinkA" },  { "LinkA", "LinkA" } };

    for (auto& pair : pairs)
        if (routing.Snk == pair[0] && routing.Src == pair[1])
            return true;

    return false;
}

bool VORNAdeviceConfigVORNAwemberastEngineB::isInterfaceReported (const juce::String& name)
{
    return name == linkA;
}

// Any other name makes setClockSource return notAllowed without asking the router.
bool VORNAdeviceConfigVORNAwemberastEngineB::isMasterClockAllowed (juce::String name)
{
    return name == linkA;
}

juce::IPAddress VORNAdeviceConfigVORNAwemberastEngineB::getEngineAAddress()
{
    return juce::IPAddress (getValue ("EngineA_IP", "198.51.100.1"));
}

// Goes straight to the Zynq stage, so the division between two engines is not applied a second
// time on this side of the link.
RoutingTable VORNAdeviceConfigVORNAwemberastEngineB::mapRoutingToHardware (const RoutingObject& routing)
{
    return mapThroughZynq (routing);
}

// Carries 64 channels each way between the link and this engine. It is both the default and the
// fixed routing, so the link is put back after other changes.
void VORNAdeviceConfigVORNAwemberastEngineB::applyLinkRoutings()
{
    setClockSource (linkA, false);
    applyRoutings ({ { engine, 1, linkA, 1, 64, 0.0f, 1 },
                     { linkA, 1, engine, 1, 64, 0.0f, 1 } });
}

void VORNAdeviceConfigVORNAwemberastEngineB::createDefaultRouting()
{
    VORNAdeviceConfig::createDefaultRouting();
    applyLinkRoutings();
}

void VORNAdeviceConfigVORNAwemberastEngineB::applyFixedRoutings()
{
    applyLinkRoutings();
}

// A request for an output overlay changes neither the tables nor the stored document on this
// model.
void VORNAdeviceConfigVORNAwemberastEngineB::setUserOutputOverlay (int, int)
{
}

//==============================================================================
// Processor with a limit on active inputs (5000)

bool VORNAdeviceConfigVORNAtirne::isValidSinkInterface (const juce::String& name)
{
    return isOneOf (name, { "Dante", "Madi", engine, cueIn });
}

bool VORNAdeviceConfigVORNAtirne::isValidSourceInterface (const juce::String& name)
{
    return isOneOf (name, { "Dante", "Madi", engine, cueOut });
}

// Turns 64 into 32. Counts of 32 or fewer pass unchanged, including the -1 that stands for a
// missing router.
int VORNAdeviceConfigVORNAtirne::halveMadiAtDoubleRate (const juce::String& name, int channels)
{
    // At double rate the MADI interface has half its channels.
    if (name == "Madi" && getSRMode() == 2 && channels > 32)
        return channels / 2;

    return channels;
}

int VORNAdeviceConfigVORNAtirne::getNumberOfSinkChannels (const juce::String& name)
{
    return halveMadiAtDoubleRate (name, VORNAdeviceConfigZynq::getNumberOfSinkChannels (name));
}

int VORNAdeviceConfigVORNAtirne::getNumberOfSourceChannels (const juce::String& name)
{
    return halveMadiAtDoubleRate (name, VORNAdeviceConfigZynq::getNumberOfSourceChannels (name));
}

RoutingTable VORNAdeviceConfigVORNAtirne::mapRoutingToHardware (const RoutingObject& routing)
{
    const bool doubleRate = getSRMode() >= 2;
    RoutingTable result;

    for (const auto& block : splitIntoMappingBlocks (routing))
    {
        // Drops the blocks that start above MADI channel 32 and keeps the rest of the routing. At
        // double rate a routing from Madi 25 to 40, in blocks of one, keeps 25 to 32. Cue
        // pass-throughs return through this method, so their MADI ends are checked too.
        if (doubleRate && ((block.Src == "Madi" && block.SrcCh > 32) || (block.Snk == "Madi" && block.SnkCh > 32)))
            continue;

        result.addArray (mapThroughZynq (block));
    }

    joinAdjacentRoutings (result);
    return result;
}

void VORNAdeviceConfigVORNAtirne::createDefaultRouting()
{
    VORNAdeviceConfig::createDefaultRouting();
    setClockSource ("Dante", false);
    // The cue pair uses the last two MADI channels that exist: 63 and 64 at single rate, 31 and 32
    // at double rate, where the mapping would drop the higher pair.
    applyRoutings ({ { engine, 1, "Dante", 1, 64, 0.0f, 1 },
                     { "Dante", 1, engine, 1, 24, 0.0f, 1 },
                     { "Madi", 1, engine, 1, 24, 0.0f, 1 },
                     { "Dante", 63, cueOut, 1, 2, 0.0f, 1 },
                     { "Madi", getSRMode() >= 2 ? 31 : 63, cueOut, 1, 2, 0.0f, 1 },
                     { cueIn, 1, "Dante", 63, 2, 0.0f, 1 } });
}

//==============================================================================
// Personal mixer

bool VORNAdeviceConfigVORNAlostrepane::isValidSinkInterface (const juce::String& name)
{
    // The headphone output is left out because the fixed routings own it. The default routing
    // therefore does not silence it, although it has a channel count and a mapping.
    return isOneOf (name, { "Dante Out", "XLR Out" });
}

bool VORNAdeviceConfigVORNAlostrepane::isValidSourceInterface (const juce::String& name)
{
    return isOneOf (name, { "Aux In", "Amb Mic", "Pre Master", "Post EQ" });
}

juce::StringArray VORNAdeviceConfigVORNAlostrepane::getLocalInterfaceNames()
{
    auto names = VORNAdeviceConfigZynq::getLocalInterfaceNames();
    names.addArray ({ "Aux In", "Amb Mic", "Pre Master", "Post Master", "Post EQ", "Dante Out", "XLR Out", "HP Out" });
    return names;
}

int VORNAdeviceConfigVORNAlostrepane::getNumberOfSinkChannels (const juce::String& name)
{
    if (isOneOf (name, { "Dante Out", "HP Out", "XLR Out" }))
        return 2;

    return VORNAdeviceConfigZynq::getNumberOfSinkChannels (name);
}

int VORNAdeviceConfigVORNAlostrepane::getNumberOfSourceChannels (const juce::String& name)
{
    if (isOneOf (name, { "Aux In", "Amb Mic", "Pre Master", "Post Master", "Post EQ" }))
        return 2;

    return VORNAdeviceConfigZynq::getNumberOfSourceChannels (name);
}

// Replaces the mixer's own names by hardware ones, one side per round and the source first. XLR
// Out 1 from Post EQ 1 becomes XLR Out 1 from DSP 7, then DSP 6 from DSP 7. Blocks without such a
// name are collected and go on to the Zynq stage.
RoutingTable VORNAdeviceConfigVORNAlostrepane::mapRoutingToHardware (const RoutingObject& routing)
{
    RoutingTable collected;

    for (const auto& block : splitIntoMappingBlocks (routing))
    {
        auto rewritten = block;

        if (block.Src == "Aux In")
        {
            rewritten.setSrc ("DSP");
            // The offsets choose the pair on the shared DSP interface: the ambient microphone has
            // 1 and 2, Aux In moves to 3 and 4, and Post EQ to 7 and 8.
            rewritten.SrcCh += 2;
        }
        else if (block.Src == "Amb Mic")
        {
            rewritten.setSrc ("DSP");
            // The boost takes the place of the routing's own level and is not added to it, and it
            // is read afresh at each mapping.
            rewritten.PaddB = getEffectiveMicBoost();
        }
        else if (block.Src == "Pre Master" || block.Src == "Post Master")
        {
            // Keeps the channel number; the next rounds turn the engine into HRTF.
            rewritten.setSrc (engine);
        }
        else if (block.Src == "Post EQ")
        {
            rewritten.setSrc ("DSP");
            rewritten.SrcCh += 6;
        }
        else if (block.Snk == "Dante Out")
        {
            rewritten.setSnk ("Dante");
        }
        else if (block.Snk == "XLR Out")
        {
            // Only the first two channels of the XLR output exist.
            if ((juce::int64) block.SnkCh + block.nCh - 1 > 2)
                continue;

            rewritten.setSnk ("DSP");
            // Reverses the pair: XLR channel 1 goes to DSP 6 and channel 2 to DSP 5. Neighbours
            // run in opposite directions on the two sides, which is why these blocks must keep
            // their exact channels when mapped again.
            rewritten.SnkCh = 7 - block.SnkCh;
        }
        else if (block.Snk == "HP Out")
        {
            rewritten.setSnk ("Analog");
            // Headphone channels 1 and 2 land on Analog 3 and 4, beside the pair that the fixed
            // routings feed from DSP 5.
            rewritten.SnkCh += 2;
        }
        else
        {
            collected.add (block);
            continue;
        }

        collected.addArray (mapRoutingToHardware (rewritten));
    }

    RoutingTable result;
    for (const auto& entry : collected)
        result.addArray (mapThroughZynq (entry));

    joinAdjacentRoutings (result);
    return result;
}

void VORNAdeviceConfigVORNAlostrepane::createDefaultRouting()
{
    VORNAdeviceConfig::createDefaultRouting();

    const int resolution = getMinimumRoutingResolution();
    applyRoutings ({ { "XLR Out", 1, "Post EQ", 1, 2, 0.0f, resolution },
                     { "Dante Out", 1, "Post EQ", 1, 2, 0.0f, resolution } });
}

void VORNAdeviceConfigVORNAlostrepane::applyFixedRoutings()
{
    const int resolution = getMinimumRoutingResolution();

    setClockSource ("Dante", false);
    // The engine gets three input pairs: the boosted microphone on 1 and 2, Aux In on 3 and 4, and
    // Dante on 5 and 6. The microphone entry names the DSP directly, so the mapping does not fill
    // in the boost and it has to be given here.
    applyRoutings ({ { "DSP", 3, "Analog", 1, 2, 0.0f, resolution },
                     { engine, 5, "Dante", 1, 2, 0.0f, resolution },
                     { "DSP", 1, engine, 5, 2, 0.0f, resolution },
                     { engine, 1, "DSP", 1, 2, getEffectiveMicBoost(), resolution },
                     { engine, 3, "DSP", 3, 2, 0.0f, resolution },
                     { "DSP", 7, engine, 1, 2, 0.0f, resolution },
                     { "Analog", 1, "DSP", 5, 2, 0.0f, resolution },
                     { "HP Out", 1, "Post EQ", 1, 2, 0.0f, resolution } });

    // The settings always carry the threshold.
    setValue ("EmergencyThreshold", getDoubleValue ("EmergencyThreshold", 0.05));
}

// Saves the value as given and lets getEffectiveMicBoost cap it: 24 is stored, 18 is used.
bool VORNAdeviceConfigVORNAlostrepane::setMicBoost (float boostDb)
{
    setValue ("MicBoost", boostDb);
    currentMicBoost = boostDb;
    return saveIfNeeded();
}

void VORNAdeviceConfigVORNAlostrepane::setDigitalBoost (float boostDb)
{
    // The comparison starts from 0, so a first call with 0 dB leaves without writing or saving the
    // setting.
    if (boostDb == currentDigitalBoost.load())
        return;

    VornaLog::write ("CRITICAL: DigitalBoost is " + juce::String (boostDb));
    setValue ("DigitalBoost", boostDb);
    currentDigitalBoost = boostDb;
    saveIfNeeded();
}

// Gives back no hardware entries, so connectSinkToSource makes no router connection but still
// keeps the routing in its table. The log line concerns the two listed outputs when their source
// is not one of the mixer's four.
RoutingTable VORNAdeviceConfigVORNAlostrepaneIPCore::mapRoutingToHardware (const RoutingObject& routing)
{
    if (isOneOf (routing.Snk, { "Dante Out", "XLR Out" })
        && ! isOneOf (routing.Src, { "Aux In", "Amb Mic", "Pre Master", "Post EQ" }))
        VornaLog::write (juce::String ("ERROR: Unhandled Routing ") + "fixRoutingsFor" + " with " + routing.toString());

    return {};
}
