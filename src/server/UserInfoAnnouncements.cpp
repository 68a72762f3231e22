/*
 * Builds the OSC messages that describe this unit to applications. Each form opens with begin and
 * lets addUnit append the unit's details; the mix and instance forms then push a tail of their
 * own. The arguments are positional, so the order of the push calls is the wire layout, and a
 * value inserted in the middle would shift those after it. Nothing is kept between calls; the
 * finished message goes back to the caller.
 */
#include "UserInfoAnnouncements.h"

namespace UserInfoAnnouncements
{
    namespace
    {
        std::string text (const juce::String& s) { return s.toStdString(); }

        // Arguments 1 to 4: name, icon, output, whether a password is wanted.
        oscpkt::Message begin (const juce::String& name, const juce::String& icon, int output, bool wantsPassword)
        {
            oscpkt::Message message (address);
            message.pushStr (text (name)).pushStr (text (icon)).pushInt32 (output).pushBool (wantsPassword);
            return message;
        }

        // Arguments 5 to 15: serial, address, port, type, version, linked output, device
        // type, unit name, inputs, outputs, hard cue output.
        void addUnit (oscpkt::Message& message, const Unit& unit, const juce::String& ipAddress,
                      const juce::String& typeName, int linkedOutput, int deviceType, const juce::String& name,
                      int inputs, int outputs, int hardCueOut)
        {
            message.pushStr (text (unit.serial)).pushStr (text (ipAddress)).pushInt32 (unit.port)
                .pushStr (text (typeName)).pushStr (engineVersion).pushInt32 (linkedOutput)
                .pushInt32 (deviceType).pushStr (text (name)).pushInt32 (inputs).pushInt32 (outputs)
                .pushInt32 (hardCueOut);
        }
    }

    oscpkt::Message makeMixAnnouncement (const Unit& unit, const Mix& mix, const juce::String& ipAddress,
                                         bool firstOfAddress, const juce::String& errorCodes,
                                         const juce::String& machineId)
    {
        // The threshold is inclusive: mode 19 keeps the mix's own icon, mode 20 sends
        // inst_hide_on. The mode itself still goes out as argument 16.
        const auto icon = mix.hideMode >= hiddenMixIconFromMode ? juce::String (hiddenMixIcon) : mix.icon;
        auto message = begin (mix.name, icon, mix.output, unit.wantsPassword);
        addUnit (message, unit, ipAddress, unit.typeName, mix.linkedOutput, unit.deviceType, unit.appName,
                 unit.numInputs, unit.numOutputs, unit.hardCueOut);
        // Both strings are pushed for the later addresses too, as placeholders, so the count stays
        // at 18.
        message.pushInt32 (mix.hideMode)
            .pushStr (firstOfAddress ? text (errorCodes) : std::string ("0"))
            .pushStr (firstOfAddress ? text (machineId) : std::string());
        return message;
    }

    oscpkt::Message makeInstanceAnnouncement (const Unit& unit, const juce::String& name, int key,
                                              const juce::String& ipAddress, const juce::String& errorCodes)
    {
        // The key travels in the output position, and the password flag is false whatever the unit
        // wants.
        auto message = begin (name, instanceIcon, key, false);
        // Linked output 0, one input, one output and hard cue 0 are fixed values; the unit's own
        // counts go out only with mixes.
        addUnit (message, unit, ipAddress, unit.instanceTypeName, 0, unit.instanceDeviceType, unit.appName, 1, 1, 0);
        message.pushInt32 (0).pushStr (text (errorCodes));
        return message;
    }

    oscpkt::Message makeVersionMismatchNotice (const Unit& unit, const juce::String& ipAddress)
    {
        auto message = begin (versionMismatchName, {}, 0, false);
        addUnit (message, unit, ipAddress, unit.typeNameWithoutSuffix, 0, unit.deviceType, unit.unitName, 1, 1, 0);
        return message;
    }
}
