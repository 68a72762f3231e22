#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A dialog taken from its holder is deleted only after the current callback; until then it
// is marked closed, so that its late modal result answers nothing, as a deleted one would.
namespace ClosedDialogs
{
    inline const juce::Identifier& closedProperty()
    {
        static const juce::Identifier name ("vornaDialogClosed");
        return name;
    }

    inline void markClosed (juce::Component& dialog) { dialog.getProperties().set (closedProperty(), true); }

    // True for a dialog that is gone or marked closed.
    inline bool isClosed (const juce::Component* dialog)
    {
        return dialog == nullptr || (bool) dialog->getProperties()[closedProperty()];
    }
}
