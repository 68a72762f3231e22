#pragma once

#include "DialogTestSupport.h"
#include "FakeProcessorSupport.h"
#include "PostedMessagesSupport.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusDialogResult.h"
#include "gui/status/StatusScreen.h"
#include "messaging/RscLockGuards.h"

// The INFO page of a window connected to the scripted processor at 127.0.0.2
// (tests/scripts/fake_processor.py), which records every message with its type tags; the page
// reads the status tree the test gives it.
struct MaintenanceFixture
{
    MaintenanceFixture (int fromPort, int mode, int deviceType)
        : window (fromPort),
          processor (findFreeUdpPort (fromPort + 40), DialogWindow::peer, 600, findFreeUdpPort (fromPort + 20))
    {
        // The page reads the status tree the test gives it: the processor sends none.
        tell (oscpkt::Message ("/test/status"));
        setType (deviceType);
        window.connect (mode, deviceType, processor.port);
        page = window.main.getUserMenu().getStatusScreen();

        // The switch to the processor empties the window's status tree when the window takes
        // it: the tests' trees come after that.
        settled = waitUntil ([this]
                             {
                                 return log.countContaining ("PREPARINGUSERSWITCH") > 0
                                        && log.countContaining ("CONNECTIONSTATECHANGED to CONNECTED") > 0;
                             })
                  && deliverPostedMessages();
    }

    bool ready() const { return processor.started && page != nullptr && settled; }

    // Sends a test message to the processor and waits until it took it.
    bool tell (const oscpkt::Message& m)
    {
        const auto path = juce::String (m.addressPattern());
        const int before = processor.received (path).size();
        processor.send (m);
        return waitUntil ([&] { return processor.received (path).size() > before; });
    }

    // The name the processor announces (for its mixes), taken by the window as it takes any
    // name: from the processor's answers to its connect requests. Set directly, the name would be
    // overwritten by the window's record of an announcement made before the change.
    bool setName (const juce::String& name)
    {
        oscpkt::Message m ("/test/name");
        m.pushStr (name.toStdString());
        if (! tell (m))
            return false;

        auto& c = window.connection();
        juce::uint32 lastAsked = 0;
        return waitUntil ([&]
                          {
                              // Asked again now and then, in case an answer is lost.
                              const auto now = juce::Time::getMillisecondCounter();
                              if (lastAsked == 0 || now - lastAsked > 1000)
                              {
                                  lastAsked = now;
                                  c.sendConnectRequest (juce::IPAddress (DialogWindow::peer), processor.port);
                              }
                              return c.getUserName() == name;
                          });
    }

    // The technician mode, held once the processor has confirmed every user switch it was asked
    // for, the mode's own among them: a late confirmation of an earlier switch carries that
    // switch's mode, which the window takes when it is lower.
    bool setMode (int mode)
    {
        auto& c = window.connection();
        const auto path = "/VORNAgorvel/control/SwitchUser";
        const bool changes = c.getTechnicianMode() != mode;
        const int asked = processor.received (path).size();
        c.setTechnicianMode (mode);
        return waitUntil ([&]
                          {
                              const auto switches = processor.received (path);
                              return (! changes || switches.size() > asked)
                                     && log.countContaining ("Received switched user confirmation") >= switches.size();
                          })
               && deliverPostedMessages() && c.getTechnicianMode() == mode;
    }

    // The device type the processor announces and the window takes.
    void setType (int deviceType)
    {
        oscpkt::Message m ("/test/type");
        m.pushInt32 (deviceType);
        tell (m);
        window.connection().setDeviceType (deviceType);
    }

    // A status tree: the unit's entry (its version and attributes), further entries and settings.
    void setStatus (const juce::String& settings, const juce::String& entries = {}, const juce::String& unit = {},
                    const juce::String& version = "5.6.12")
    {
        const auto tree = juce::parseXML ("<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"" + version
                                          + "\" " + unit + "/>" + entries + "</Status><Settings>" + settings
                                          + "</Settings></VORNA:gorvel>");
        // Into the window's own tree, which every page of the window reads.
        auto& owned = window.main.getStatusTree();
        {
            const WriteLockTryGuard guard (OscGUIElement::getStatusLock(), OscGUIElement::statusLockTimeoutMs);
            if (tree != nullptr && guard.isEntered())
                owned = *tree;
        }
        window.main.getUserMenu().setStatusXml (&owned);
    }

    static juce::String setting (const juce::String& key, const juce::String& value)
    {
        return "<VALUE name=\"" + key + "\" val=\"" + value + "\"/>";
    }

    static juce::String appSettings (const juce::String& values)
    {
        return "<E Name=\"AppSettings\"><Settings>" + values + "</Settings></E>";
    }

    void run (int id) { StatusScreen::handleSettingsMenuCommand (id, page); }

    // Waits until everything the window queued before has reached the processor.
    bool flush()
    {
        const int before = processor.received ("/test/mark").size();
        window.connection().sendMessage (juce::IPAddress (DialogWindow::peer), processor.port, oscpkt::Message ("/test/mark"),
                                         true, false, 0, false);
        return waitUntil ([&] { return processor.received ("/test/mark").size() > before; });
    }

    // What reached the processor, as "path types args..." lines without the window's identity
    // (the last string of every message it sends with one) and without its own traffic.
    juce::StringArray relevantLines()
    {
        const auto identity = window.connection().getUuid();
        juce::StringArray lines;
        for (auto& line : juce::StringArray::fromLines (processor.log.getFile().loadFileAsString()))
        {
            const auto m = juce::JSON::parse (line);
            const auto path = m["path"].toString();
            if (m["at"].toString() == "processor" && path.isNotEmpty() && ! path.startsWith ("/test/")
                && ! ignored.contains (path))
                lines.add (describe (m, identity));
        }
        return lines;
    }

    // Forgets what arrived so far.
    void clear()
    {
        flush();
        skip = relevantLines().size();
    }

    // What arrived since the last clear (everything queued until now).
    juce::StringArray since()
    {
        flush();
        auto lines = relevantLines();
        lines.removeRange (0, skip);
        return lines;
    }

    static juce::String describe (const juce::var& m, const juce::String& identity)
    {
        auto types = m["types"].toString();
        const auto* args = m["args"].getArray();
        const int n = args != nullptr ? args->size() : 0;
        const bool withId = types.endsWith ("s") && n > 0 && (*args)[n - 1].toString() == identity;
        juce::StringArray parts { m["path"].toString(), withId ? types.dropLastCharacters (1) : types };
        for (int i = 0; i < n - (withId ? 1 : 0); ++i)
        {
            const auto& a = (*args)[i];
            parts.add (a.isDouble() ? juce::String ((double) a, 1) : a.toString());
        }
        return parts.joinIntoString (" ");
    }

    // The service dialog's button of the text.
    static juce::TextButton* button (juce::AlertWindow* dialog, const juce::String& text)
    {
        if (dialog != nullptr)
            for (auto* child : dialog->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                    return b;
        return nullptr;
    }

    static juce::StringArray buttonTexts (juce::AlertWindow* dialog)
    {
        juce::StringArray texts;
        if (dialog != nullptr)
            for (auto* child : dialog->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child))
                    texts.add (b->getButtonText() + "=" + juce::String (b->getCommandID()));
        return texts;
    }

    // Ends the page's dialog with a result and waits until the page took it.
    bool press (int result)
    {
        auto* dialog = page->getServiceDialog();
        if (dialog == nullptr)
            return false;
        dialog->exitModalState (result);
        return waitUntil ([this] { return page->getServiceDialog() == nullptr; });
    }

    // Types into a field of the page's dialog as the user does (the change reaches the page).
    bool type (const char* field, const juce::String& text)
    {
        auto* dialog = page->getServiceDialog();
        auto* editor = dialog != nullptr ? dialog->getTextEditor (field) : nullptr;
        if (editor == nullptr)
            return false;
        editor->setText (text, true);
        // The framework tells the listeners asynchronously.
        return deliverPostedMessages();
    }

    LogCapture log;
    DialogWindow window;
    ScriptedProcessor processor;
    bool settled = false;
    StatusScreen* page = nullptr;
    // The window's own traffic that is no command of the page.
    juce::StringArray ignored { "/VORNAgorvel/control/ConnectRequest", "/VORNAgorvel/control/SwitchUser",
                                "/VORNAgorvel/user/RequestUserInfo", "/VORNAgorvel/Hardware/KeepMePosted",
                                "/VORNAgorvel/control/CurrentTime", "/Vg/Ping", "/VORNAgorvel/user/KeepMeAlive",
                                "/VORNAgorvel/Hardware/StatusUpdate", "/VORNAgorvel/control/RequestListOfPresets",
                                "/VORNAgorvel/control/RequestListOfSnapshots", "/Vg/ui/:/tempMute",
                                "/VORNAgorvel/control/RequestUserList", "/VORNAgorvel/control/RequestListOfTrackers" };
    int skip = 0;
};
