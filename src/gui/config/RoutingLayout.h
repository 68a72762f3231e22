#pragma once

#include "gui/toolkit/OscGUIElement.h"

#include <map>
#include <memory>

// The channel list page of the CONFIG screen. For now it keeps one row element per channel
// whose editor was asked for, with the editor's open state; the rows' content comes with the
// configuration screens.
class RoutingLayout : public juce::Component,
                      public OscGUIElement
{
public:
    class ChannelRow : public juce::Component,
                       public OscGUIElement
    {
    public:
        explicit ChannelRow (OscMsgSenderAdvanced* sender) : OscGUIElement (nullptr, nullptr, sender) {}

        void resized() override {}
        void testModeStep() override {}
        void updateFromState (bool) override {}

        bool editorOpen = false;
    };

    explicit RoutingLayout (OscMsgSenderAdvanced* sender = nullptr) : OscGUIElement (nullptr, nullptr, sender) {}

    void resized() override {}
    void testModeStep() override {}
    void updateFromState (bool) override {}

    // Opens the channel's editor or closes it when open; gives the channel's row. Channel 0
    // closes every open editor and gives none.
    OscGUIElement* toggleChannelEditor (int channel, bool, bool);

    bool isEditorOpen (int channel) const;

    // Enables the channels that the external control maps.
    void rippleMappedOn();

private:
    std::map<int, std::unique_ptr<ChannelRow>> rows;
};
