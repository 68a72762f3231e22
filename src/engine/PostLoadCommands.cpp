/*
 * Turns marked load options into engine commands and delivers them. makePostLoadCommands builds
 * the messages, then sendPostLoadCommands picks one of two routes from the origin's rights:
 * network messages for the local application, or packets queued straight into the receive server
 * for a client.
 */
#include "PostLoadCommands.h"

#include "messaging/OSCServer.h"
#include "messaging/OscMessageText.h"
#include "messaging/OscMsgSender.h"
#include "messaging/VornaLog.h"

namespace PostLoadCommands
{
    const juce::String optionPrefix ("OSC_POST_SEND:");

    ClientIdentity::DelegatedRights engineItself()
    {
        ClientIdentity::DelegatedRights rights;
        rights.localApplication = true;
        return rights;
    }
}

std::vector<oscpkt::Message> makePostLoadCommands (const juce::StringArray& options, const juce::String& clientId)
{
    std::vector<oscpkt::Message> commands;

    for (const auto& option : options)
    {
        if (! option.startsWith (PostLoadCommands::optionPrefix))
            continue;

        // Each option is parsed on its own, so a bad one does not stop those after it.
        auto command = parseOscMessageFromText (option.substring (PostLoadCommands::optionPrefix.length()));
        if (! command.isOk())
            continue;

        // Appended after parsing, so the command's own arguments keep their positions.
        if (clientId.isNotEmpty())
            command.pushStr (clientId.toStdString());

        commands.push_back (std::move (command));
    }

    return commands;
}

void sendPostLoadCommands (const juce::StringArray& options, const ClientIdentity::DelegatedRights& origin, int port,
                           OSCServer* engineServer)
{
    const auto commands = makePostLoadCommands (options, origin.clientId);
    if (commands.empty())
        return;

    if (origin.localApplication)
    {
        if (auto* sender = OscMsgSender::getInstance())
            for (const auto& command : commands)
                sender->sendMessage (juce::IPAddress::local(), port, command, true);
        // Local commands end here even when there was no sender, so they never take the queue
        // route as well.
        return;
    }

    if (engineServer == nullptr)
        return;

    const auto source = ClientIdentity::makeDelegatedSource (origin);

    for (const auto& command : commands)
    {
        oscpkt::PacketWriter writer;
        writer.init().addMessage (command);

        // A size of 0 means the writer could not build the packet. Either failure is logged and
        // the remaining commands still go out.
        if (writer.packetSize() == 0 || ! engineServer->queueDatagram (writer.packetData(), (int) writer.packetSize(), source))
            VornaLog::write ("ERROR: Command after load not delivered: " + oscMessageToLogString (command));
    }
}
