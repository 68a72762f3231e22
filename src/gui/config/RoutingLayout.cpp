#include "RoutingLayout.h"

#include "gui/toolkit/ScreenCalls.h"

OscGUIElement* RoutingLayout::toggleChannelEditor (int channel, bool, bool)
{
    if (channel <= 0)
    {
        for (auto& entry : rows)
            entry.second->editorOpen = false;
        return nullptr;
    }

    auto& row = rows[channel];
    if (row == nullptr)
        row = std::make_unique<ChannelRow> (getSender());

    row->editorOpen = ! row->editorOpen;
    return row.get();
}

bool RoutingLayout::isEditorOpen (int channel) const
{
    const auto found = rows.find (channel);
    return found != rows.end() && found->second->editorOpen;
}

void RoutingLayout::rippleMappedOn()
{
    ScreenCalls::note ("RoutingLayout::rippleMappedOn");
}
