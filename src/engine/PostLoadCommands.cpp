#include "PostLoadCommands.h"

#include "messaging/OscMessageText.h"
#include "messaging/OscMsgSender.h"

namespace PostLoadCommands
{
    const juce::String optionPrefix ("OSC_POST_SEND:");
}

std::vector<oscpkt::Message> makePostLoadCommands (const juce::StringArray& options, const juce::String& clientId)
{
    std::vector<oscpkt::Message> commands;

    for (const auto& option : options)
    {
        if (! option.startsWith (PostLoadCommands::optionPrefix))
            continue;

        auto command = parseOscMessageFromText (option.substring (PostLoadCommands::optionPrefix.length()));
        if (! command.isOk())
            continue;

        if (clientId.isNotEmpty())
            command.pushStr (clientId.toStdString());

        commands.push_back (std::move (command));
    }

    return commands;
}

void sendPostLoadCommands (const juce::StringArray& options, const juce::String& clientId, int port)
{
    const auto commands = makePostLoadCommands (options, clientId);
    if (commands.empty())
        return;

    if (auto* sender = OscMsgSender::getInstance())
        for (const auto& command : commands)
            sender->sendMessage (juce::IPAddress::local(), port, command, true);
}
