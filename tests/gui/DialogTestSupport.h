#pragma once

#include "AppTestSupport.h"
#include "client/ClientTestSupport.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/app/WebPages.h"
#include "gui/app/platform/ShellOpen.h"
#include "gui/status/StatusScreen.h"

// A window of its own port for the dialog tests: timers stopped, the browser and clipboard
// seams recording, a processor stand-in at 127.0.0.2 when connected.
struct DialogWindow
{
    static constexpr const char* peer = "127.0.0.2";

    explicit DialogWindow (int fromPort) : main (false, findFreeUdpPort (fromPort))
    {
        for (int id : { 1, 2, 3, 10 })
            main.stopTimer (id);
        main.setBounds (0, 0, 1200, 700);
        WebPages::setOpenerForTesting ([this] (const juce::URL& url) { opened.add (url.toString (true)); return true; });
        setClipboardForTesting ([this] (const juce::String& text) { clipboard = text; });
    }

    ~DialogWindow()
    {
        main.closeServiceDialogs();
        WebPages::setOpenerForTesting ({});
        setClipboardForTesting ({});
        connection().setTarget ({}, 0);
        connection().setTechnicianMode (20);
    }

    OscMsgSenderAdvanced& connection() { return main.getConnection(); }

    void connect (int mode, int deviceType, int port)
    {
        connection().setTechnicianMode (mode);
        connection().connectToDevice (juce::IPAddress (peer), port, 1, {});
        connection().setDeviceType (deviceType);
        connection().setConnectionState (true, false, "test");
    }

    ConfirmationDialogComponent::ConfirmationItem last()
    {
        auto& c = main.getConfirmationDialog();
        return c.getNumItems() > 0 ? c.getItem (c.getNumItems() - 1) : ConfirmationDialogComponent::ConfirmationItem();
    }

    juce::String lastText() { return last().text; }

    // Ends the dialog with the button's result and waits until the window took it.
    bool press (juce::AlertWindow* dialog, int result)
    {
        if (dialog == nullptr)
            return false;
        dialog->exitModalState (result);
        return waitUntil ([&] { return main.getServiceDialog() == nullptr && main.getMainDialog() == nullptr; });
    }

    static void setText (juce::AlertWindow* dialog, const char* field, const juce::String& text)
    {
        if (dialog != nullptr)
            if (auto* editor = dialog->getTextEditor (field))
                editor->setText (text, true);
    }

    // Sends the end marker to a listener at the processor's address after what the window queued.
    void endListeners (int port)
    {
        connection().sendMessage (juce::IPAddress (peer), port, makeEndMarker(), true, false, 0, false);
    }

    // Listeners at the processor's port and, when no window of this process holds it, at the
    // application port 9111 of the processor's address.
    static juce::StringArray listenersAt (int port, bool& withAppPort)
    {
        withAppPort = ! isUdpPortBound (9111);
        juce::StringArray at { juce::String (peer) + ":" + juce::String (port) };
        if (withAppPort)
            at.add (juce::String (peer) + ":9111");
        return at;
    }

    ScopedConnectionSettings settings;
    MainVORNAappComponent main;
    juce::StringArray opened;
    juce::String clipboard;
};

// The processor stand-in's address of the dialog tests.
constexpr const char* peer = DialogWindow::peer;

// The read-only text blocks of a dialog (its message).
inline juce::String getDialogMessage (juce::AlertWindow& dialog)
{
    juce::String text;
    for (auto* child : dialog.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            if (editor->isReadOnly())
                text << editor->getText();
    return text;
}
