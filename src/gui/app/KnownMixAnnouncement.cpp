/*
 * Reads one mix announcement into a property record. The arguments carry no names here, so the
 * order of the read calls is the message's layout: ten required values, then optional ones that
 * fall back to defaults. The record is written only after the reading is done.
 */
#include "KnownMixAnnouncement.h"

#include "ReplyArguments.h"

bool KnownMixAnnouncement::read (const oscpkt::Message& message, juce::PropertySet& record)
{
    ReplyArguments args (message);
    juce::String name, icon, serial, address, type, version;
    int output = 0, port = 0, linkedOutput = 0;
    bool wantsPassword = false;

    // Stops at the first value that cannot be read and returns before any setValue, so a short
    // message leaves the record as it was.
    if (! (args.readString (name) && args.readString (icon) && args.readInt (output) && args.readBool (wantsPassword)
           && args.readString (serial) && args.readString (address) && args.readInt (port) && args.readString (type)
           && args.readString (version) && args.readInt (linkedOutput)))
        return false;

    // The defaults stand for missing arguments; without a device name the serial takes its place.
    int deviceType = 1000, inputs = 0, outputs = 0, hardCue = 0, hiddenFor = 0;
    juce::String deviceName = serial, errorCode = "0", machine, connectedUser, connectedClient;

    args.readInt (deviceType);
    args.readOptionalString (deviceName);

    // The outputs are read only after the inputs were, as they follow them in the message.
    if (args.readInt (inputs))
        args.readInt (outputs);

    args.readInt (hardCue);
    args.readInt (hiddenFor);
    args.readOptionalString (errorCode);
    args.readOptionalString (machine);
    args.readOptionalString (connectedUser);
    args.readOptionalString (connectedClient);

    // Sets the optional keys as well, so a reused record keeps no values of an earlier
    // announcement.
    record.setValue ("Name", name);
    record.setValue ("Icon", icon);
    record.setValue ("Output", output);
    record.setValue ("WantsPassword", wantsPassword);
    record.setValue ("Serial", serial);
    record.setValue ("GorvelIP", address);
    record.setValue ("GorvelPort", port);
    record.setValue ("GorvelType", type);
    record.setValue ("GorvelVersion", version);
    record.setValue ("LinkedOutput", linkedOutput);
    record.setValue ("GorvelDeviceType", deviceType);
    record.setValue ("GorvelName", deviceName);
    record.setValue ("NumberOfInputs", inputs);
    record.setValue ("NumberOfOutputs", outputs);
    record.setValue ("HardCueOut", hardCue);
    record.setValue ("IsHiddenForModeAndBelow", hiddenFor);
    record.setValue ("ErrorCode", errorCode);
    record.setValue ("MachineID", machine);
    record.setValue ("ConnectedUser", connectedUser);
    record.setValue ("ConnectedVg", connectedClient);
    record.setValue ("QuaselStatus", 0);
    return true;
}
