#pragma once

// The reason codes that a window's connection passes to its listeners
// (OscMsgSender::ConnectionChangeListener::connectionChanged).
namespace ConnectionChangeKind
{
    enum : int
    {
        SERVERCHANGED = 5001,          // another processor: connect, offline editor or demo, address moved
        USERCHANGED = 5002,            // a mix switch ended (the chosen mix's state arrived)
        DEMOMODECHANGED = 5003,        // a new connection changed the demo mode
        KNOWNUSERADDED = 5004,         // a newly announced mix joined the known devices
        CUEMODECHANGED = 5005,         // the linked output of a mix of the connected processor changed
        KNOWNUSERRENAMED = 5006,       // the name of a known mix changed
        CONNECTIONSTATECHANGED = 5007, // the connection was established or lost
        SECONDARYADDED = 5008,         // a cascaded processor became a secondary device
        CASCADEMODECHANGED = 5009,     // a new mix changed the cascade set-up
        REMOTESETTINGSCHANGED = 5010,  // the settings of the external control changed
        USERMODECHANGED = 5011,        // the user mode was set
        PREPARINGUSERSWITCH = 5012     // about to switch to another processor or port
    };
}
