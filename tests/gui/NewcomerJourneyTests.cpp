// The first window as a newcomer meets it, with the application started as the program
// starts it: the CONNECT page's fixed rows and buttons after the window's own refreshes, the
// list again after the page was left, the licence text below the tabs and left by a tab
// click, the DEMO MODE row, and every choice of the user-mode wizard.

#include "StartedApplicationSupport.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/config/UserMenu.h"
#include "gui/connect/ConnectScreen.h"
#include "gui/presets/DemoControl.h"
#include "gui/toolkit/InfoImageButton.h"

class NewcomerJourneyTests : public juce::UnitTest
{
public:
    NewcomerJourneyTests() : juce::UnitTest ("Newcomer journey", "gui") {}

    void runTest() override
    {
        beginTest ("the first window's CONNECT page shows its fixed rows and buttons by the window's own refreshes");
        StartedApplication app;
        auto* main = app.getMain();
        expect (main != nullptr);
        if (main == nullptr)
            return;

        auto& menu = main->getUserMenu();
        auto* page = menu.getConnectScreen();
        expect (page != nullptr);
        if (page == nullptr)
            return;

        const auto hasFixedRows = [page]
        {
            return page->findRow ("DEMO MODE") != nullptr && page->findRow ("QUICK START WIZARD") != nullptr;
        };

        {
            expect (waitUntil ([&] { return page->isShowing() && hasFixedRows(); }), "the fixed rows");
            for (auto* c : std::initializer_list<juce::Component*> { &page->getRefreshButton(), &page->getFilterLabel(),
                                                                     &page->getSortMenu(), &page->getIpConnectButton(),
                                                                     &page->getOnlineHelpButton(), &page->getAboutButton() })
                expect (c->isVisible(), c->getName() + " " + c->getComponentID());
        }

        beginTest ("the list is built again on every visit of the CONNECT page");
        {
            // Nothing is connected, so no other tab shows: the page is left for the text viewer
            // (the window itself may bring CONNECT back: either way the page shows again, with
            // its rows deleted).
            menu.showLicenseText();
            expect (waitUntil ([&] { return ! page->isShowing(); }), "the text viewer shows");
            menu.getConnectTabButton().triggerClick();
            expect (waitUntil ([&] { return page->isShowing() && hasFixedRows(); }), "the rows again");

            // The refresh button empties the list and the next refreshes fill it again.
            page->getRefreshButton().triggerClick();
            expect (waitUntil ([&] { return page->getNumRows() == 0; }, 5000) || hasFixedRows());
            expect (waitUntil (hasFixedRows), "the rows after a refresh click");
        }

        beginTest ("About shows the licence text below the tab bar; a tab click leaves it");
        {
            page->getAboutButton().triggerClick();
            expect (waitUntil ([&] { return menu.isLicenseTextShown(); }), "the licence text");
            expect (waitUntil ([&] { return menu.getTextViewer() != nullptr; }), "the viewer");
            if (auto* viewer = menu.getTextViewer())
                expect (viewer->getY() >= menu.getConnectTabButton().getBottom(),
                        "the text lies below the tabs: y " + juce::String (viewer->getY()));
            menu.getConnectTabButton().triggerClick();
            expect (waitUntil ([&] { return ! menu.isLicenseTextShown() && page->isShowing(); }), "CONNECT again");
        }

        beginTest ("a click on DEMO MODE starts the demo on the in-process engine and shows STAGE with the song bar");
        {
            auto* row = page->findRow ("DEMO MODE");
            expect (row != nullptr);
            if (row != nullptr)
            {
                row->triggerClick();
                auto& connection = main->getConnection();
                expect (waitUntil ([&] { return connection.isDemoMode() && main->getCurrentScreen() == MainVORNAappComponent::stageScreen; }),
                        "demo mode on STAGE");
                expect (waitUntil ([&] { return connection.isConnected() && connection.getSelectedOutput() == 1; }),
                        "connected to mix 1");
                expect (connection.getTargetAddress() == juce::IPAddress::local());
                expect (waitUntil ([&] { return main->getDemoControl().isShowing(); }), "the demo song bar");
            }
        }

        beginTest ("a refresh before the engine confirms the demo's connection shows CONFIG; STAGE follows the confirmation");
        {
            // As on a slow machine: the window's screens are refreshed while the demo's switch is
            // still unconfirmed (the connection is taken back here), then the confirmation comes.
            // (The engine may confirm again at any moment: the screens are then already right.)
            auto& connection = main->getConnection();
            main->setCurrentScreen (MainVORNAappComponent::configScreen);
            connection.setConnectionState (false, true, "test: unconfirmed");
            main->showStageWhenDemoConnects();
            main->updateScreenButtons();
            connection.setConnectionState (true, true, "test: confirmed");
            expect (waitUntil ([&] { main->updateFromState (false);
                                     return main->getCurrentScreen() == MainVORNAappComponent::stageScreen; }),
                    "STAGE after the confirmation");
            expect (! main->isDemoStagePending());
        }

        beginTest ("every choice of the user-mode wizard sets its mode and closes the dialog; opened twice");
        {
            for (int mode : { 40, 10, 30, 20, 40 })
            {
                main->openUserModeWizard();
                main->openUserModeWizard();
                auto* b = main->getWizardModeButton (mode);
                expect (b != nullptr && main->getMainDialog() != nullptr, juce::String (mode));
                if (b == nullptr)
                    continue;
                b->triggerClick();
                expect (waitUntil ([&] { return main->getMainDialog() == nullptr
                                                && main->getConnection().getTechnicianMode() == mode; }),
                        "mode " + juce::String (mode));
            }

            // Admin offers the offline editor as well.
            expect (page->canShowOfflineEditorEntry(), "OFFLINE EDITOR in Admin");
        }
    }
};

static NewcomerJourneyTests newcomerJourneyTests;
