// The factory proposals for the unit a window is connected to: the serial and MAC address
// read from the window's status tree, the numbers from "serials.csv" beside fresh settings.

#include "GuiTestSupport.h"
#include "gui/factory/FactoryProvisioning.h"
#include "hardware/FactoryFiles.h"
#include "hardware/FactorySerials.h"
#include "messaging/MacVendorPrefixTestSupport.h"
#include "messaging/SettingsTestSupport.h"

namespace
{
    // A unit's status tree with its serial setting and its main entry's MAC address.
    std::unique_ptr<juce::XmlElement> makeSerialTree (const juce::String& serial, const juce::String& mac)
    {
        return juce::parseXML ("<VORNA:gorvel><Status><Reporter Name=\"VORNAgorvel\" LocalMac=\"" + mac
                               + "\"/></Status><Settings><VALUE name=\"SerialNumber\" val=\"" + serial
                               + "\"/></Settings></VORNA:gorvel>");
    }
}

class FactoryProvisioningTests : public juce::UnitTest
{
public:
    FactoryProvisioningTests() : juce::UnitTest ("Factory provisioning from the status tree", "gui") {}

    void runTest() override
    {
        const ScopedFreshAppSettings settings;
        const ScopedMacVendorPrefix vendor;
        const auto list = getSerialsCsvFile();
        list.getParentDirectory().createDirectory();
        getAppSettings()->removeValue (FactorySerialKeys::lastAssignedSerial);

        RecordingConnection connection;
        TestElement element (nullptr, nullptr, &connection);
        auto tree = makeSerialTree ("ZJ123456-B", "02-56-4e-aa-bb-cc");
        element.setStatusXml (tree.get());

        beginTest ("the unit's serial and MAC address come from the window's status tree");
        {
            expect (tree != nullptr);
            list.deleteFile();
            expectEquals (getNextFactorySerial (element), juce::String ("ZJ123456"));

            // Without a row the unit's own address is offered for its own serial only.
            expectEquals (getMacAddressForSerial (element, "ZJ123456-B"), juce::String ("02-56-4E-AA-BB-CC"));
            expectEquals (getMacAddressForSerial (element, "ZJ123456"), juce::String ("02-56-4E-"));
        }

        beginTest ("with a list: its first free row and that row's MAC address");
        {
            expect (list.replaceWithText ("Serial,MAC,Status\r\nZJ000001,0A0B01,USED\r\nZJ000002,0A0B02\r\n"));
            const auto proposal = getNextFactorySerial (element);
            expectEquals (proposal, juce::String ("ZJ000002"));
            expectEquals (getMacAddressForSerial (element, proposal), juce::String ("02-56-4E-0A-0B-02"));

            // The list's row wins over the unit's own address.
            expect (list.replaceWithText ("Serial,MAC\nZJ123456-B,010203\n"));
            expectEquals (getMacAddressForSerial (element, "ZJ123456-B"), juce::String ("02-56-4E-01-02-03"));
        }

        beginTest ("a window without a status tree: no serial of the unit and the prefix alone");
        {
            list.deleteFile();
            element.setStatusXml (nullptr);
            expectEquals (getNextFactorySerial (element), juce::String());
            expectEquals (getMacAddressForSerial (element, ""), juce::String ("02-56-4E-"));
        }
    }
};

static FactoryProvisioningTests factoryProvisioningTests;
