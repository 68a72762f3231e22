// The update information: the built-in fallback behind "updates.ppf", the web flag, the
// firmware comparison, replacing the stored copy and the check of a download.

#include "GuiTestSupport.h"
#include "gui/toolkit/UpdateInfo.h"
#include "messaging/AppSettings.h"

// The cases build on each other through one updates.ppf beside the settings file: the first starts
// without it, the second leaves a downloaded list in it, and the end removes it again.
class UpdateInfoTests : public juce::UnitTest
{
public:
    UpdateInfoTests() : juce::UnitTest ("Update information", "gui") {}

    void runTest() override
    {
        const auto stored = getAppSettingsFile().getSiblingFile ("updates.ppf");

        beginTest ("after the first start the built-in list answers and no download is recorded");
        {
            // Closed before the file is deleted, so that the next question opens the pair anew
            // instead of answering from values already loaded.
            closeUpdateInfo();
            stored.deleteFile();

            expect (! hasUpdateInfoFromWeb());
            expectEquals (getLatestUltimoSoftware(), juce::String ("4.2.8.2"));
            expectEquals (getLatestUltimoModelSoftware(), juce::String ("20.24.02"));
            expect (stored.existsAsFile());
            expect (stored.getSiblingFile ("updatesFallback.ppf").loadFileAsString().contains ("JQZ_VORNA:gorvel"));

            // The built-in version is newer than 5.6.9 but not than 5.6.10. The last argument
            // selects the branch's key: an unknown branch finds no version and so reports nothing
            // newer, without turning to the plain key.
            expect (isNewerFirmwareAvailable (1000, "5.6.9", ""));
            expect (! isNewerFirmwareAvailable (1000, "5.6.10", ""));
            expect (! isNewerFirmwareAvailable (1000, "5.6.9", "nobranch_"));
        }

        beginTest ("storing replaces every key and saves at once; the fallback still answers the rest");
        {
            juce::PropertySet downloaded;
            downloaded.setValue ("JQZ_VORNA:gorvel", "5.7.1");
            downloaded.setValue ("LastOnline", "2024-01-31T12:00:00.000+01:00");
            // Put into the live set but not into the download, so it survives only if storing
            // merges instead of replacing.
            getUpdateInfo()->setValue ("Stale", "1");
            storeUpdateInfo (downloaded);

            expect (! getUpdateInfo()->containsKey ("Stale"));
            expect (hasUpdateInfoFromWeb());
            // The same question was answered with no from the built-in list; the stored 5.7.1 now
            // turns it to yes.
            expect (isNewerFirmwareAvailable (1000, "5.6.10", ""));
            // The download has no such key, so this answer still comes from the fallback.
            expectEquals (getLatestUltimoSoftware(), juce::String ("4.2.8.2"));
            expect (stored.loadFileAsString().contains ("5.7.1"));

            // The pair is closed with the last element and reopened from the files.
            closeUpdateInfo();
            expect (hasUpdateInfoFromWeb());
        }

        beginTest ("only a download with a version key may replace the stored copy");
        {
            struct Case { const char* key; bool usable; };
            // The prefix decides and its case counts: JQZ_ and VORNAapp_ keys are accepted, while
            // jqz_lower is not, although each set carries the same value 5.7.0.
            const Case cases[] = { { "JQZ_VORNA:tirne", true }, { "VORNAapp_Linux", true }, { "LastOnline", false },
                                   { "jqz_lower", false }, { "Title", false } };

            for (auto& c : cases)
            {
                juce::PropertySet set;
                set.setValue (c.key, "5.7.0");
                expect (isUsableUpdateInfo (set) == c.usable, c.key);
            }

            juce::PropertySet empty;
            expect (! isUsableUpdateInfo (empty));
        }

        beginTest ("the update source: nothing without a host, the path on the host otherwise");
        {
            // The host is shared with the other tests, so its value is remembered here and written
            // back at the end of the case.
            const auto had = getAppSettings()->getValue (UpdateInfoKeys::updateServerHost);
            getAppSettings()->removeValue (UpdateInfoKeys::updateServerHost);
            expect (getUpdateSourceUrl().isEmpty());

            getAppSettings()->setValue (UpdateInfoKeys::updateServerHost, "updates.vorna.example");
            expectEquals (getUpdateSourceUrl().toString (false), juce::String ("https://updates.vorna.example/OTA/updates.ppf"));
            getAppSettings()->setValue (UpdateInfoKeys::updateServerHost, "http://127.0.0.1:8000/");
            expectEquals (getUpdateSourceUrl().toString (false), juce::String ("http://127.0.0.1:8000/OTA/updates.ppf"));
            getAppSettings()->setValue (UpdateInfoKeys::updateServerHost, had);
        }

        // Closed first, so no open pair is left behind on the deleted file.
        closeUpdateInfo();
        stored.deleteFile();
    }
};

static UpdateInfoTests updateInfoTests;
