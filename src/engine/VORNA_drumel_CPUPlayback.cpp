// Demo song playback of the CPU engine: the song's tracks, found by name among the
// embedded assets or on disk, are its input channels, looped together and equalised.

#include "VORNA_drumel_CPU.h"

#include "assets/EmbeddedAssets.h"
#include "messaging/VornaLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    // Length of each track's read-ahead buffer, about 0.74 seconds at 44100 Hz.
    constexpr int readAheadSamples = 32768;
    const char* const builtInSongName = "ZuduDi";
    const char* const songExtensions[] = { "wav", "mp3", "m4a", "ogg" };

    // The built-in song's tracks, in their fixed order.
    const char* const builtInTracks[] = {
        "ZuduDi_01_Kick_ogg", "ZuduDi_02_Snare_ogg", "ZuduDi_03_HiHat_ogg", "ZuduDi_04_Toms_ogg",
        "ZuduDi_05_Crash_ogg", "ZuduDi_06_Shaker_ogg", "ZuduDi_07_Bass_ogg", "ZuduDi_08_Piano_ogg",
        "ZuduDi_09_Organ_ogg", "ZuduDi_10_Pad_ogg", "ZuduDi_11_GuitarRhythm_ogg", "ZuduDi_12_GuitarLead_ogg",
        "ZuduDi_13_LeadVocal_ogg", "ZuduDi_14_BackingVocal1_ogg", "ZuduDi_15_BackingVocal2_ogg",
        "ZuduDi_16_Strings_ogg", "ZuduDi_17_Brass_ogg", "ZuduDi_18_Claps_ogg"
    };

    // The framework takes b0, b1, b2, a0, a1, a2, so b0 = a0 = 1 with the rest 0 returns each
    // sample unchanged.
    juce::IIRCoefficients passThrough() { return juce::IIRCoefficients (1.0, 0.0, 0.0, 1.0, 0.0, 0.0); }
}

// An empty name is refused too: with nothing before the wildcard, a pattern such as "*.wav" would
// match every file of that type.
bool VORNA_drumel_CPU::isPlainSongName (const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\*?[]:") && name != "." && name != "..";
}

VORNA_drumel_CPU::AudioFormatSetup VORNA_drumel_CPU::AudioFormatSetup::platformDefault()
{
    AudioFormatSetup setup;

    // The framework's own MP3 decoder stands in for the platform's media decoder.
    setup.registerPlatformDecoder = [] (juce::AudioFormatManager& manager)
    {
        manager.registerFormat (new juce::MP3AudioFormat(), false);
    };

    // Shown without waiting: the engine is constructed under its callback lock, maybe
    // without a screen.
    setup.warn = [] (const juce::String& title, const juce::String& text, const juce::String& button)
    {
        // Without a message manager the box is dropped, and only the log line written by
        // registerFormats remains. The strings are captured by copy because the call runs later,
        // after the references given here may have ended.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([title, text, button]
            {
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, button);
            });
    };

    return setup;
}

void VORNA_drumel_CPU::registerFormats (const AudioFormatSetup& setup)
{
    // Formats are searched in the order they are registered, so a decoder added here is asked
    // before the ones below. The mp3 check further down depends on this step having run first.
    if (setup.registerPlatformDecoder)
        setup.registerPlatformDecoder (formats);

    formats.registerFormat (new juce::WavAudioFormat(), false);

    if (formats.findFormatForFileExtension ("mp3") == nullptr)
    {
        VornaLog::write ("ERROR: " + juce::String (missingDecoderText));
        if (setup.warn)
            setup.warn (missingDecoderTitle, missingDecoderText, missingDecoderButton);
    }

    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
}

void VORNA_drumel_CPU::switchPlaybackFiles (juce::String name, bool directOutputs)
{
    // Asking for the current song again returns before anything is released, so it plays on
    // without a restart.
    if (name == songName)
        return;

    // Held across release and load, so the audio callback skips its blocks and never sees
    // half-built track arrays. The lock is re-entrant, which lets loadSong take it again.
    const juce::ScopedLock hold (callbackLock);
    songName = name;
    releaseTracks();
    loadSong (name, directOutputs);
}

void VORNA_drumel_CPU::releasePlayback()
{
    const juce::ScopedLock hold (callbackLock);
    releaseTracks();
}

// Takes the song apart in dependency order: a transport holds only a plain pointer to its reader
// source, so it must let go of it before the sources are deleted. The read-ahead thread stops
// last, when no transport uses it any more. Both callers hold the callback lock. The song's arrays
// are emptied together because they share one track index.
void VORNA_drumel_CPU::releaseTracks()
{
    needsReInit = true;

    for (auto* transport : transports)
        transport->releaseResources();

    chains.clear();
    for (auto* transport : transports)
        transport->setSource (nullptr);
    transports.clear();
    readerSources.clear();
    stereoFlags.clear();
    foundFiles.clear();
    totalChannels = 0;

    // The framework kills a thread that outlives the bound, which can abort the process:
    // the bound only ends a hang (the thread ends as soon as it sees the request).
    readAheadThread.stopThread (10000);
}

void VORNA_drumel_CPU::findEmbeddedTracks (const juce::String& name, juce::OwnedArray<juce::InputStream>& streams,
                                           juce::StringArray& names) const
{
    auto addAsset = [&streams, &names] (const juce::String& asset)
    {
        int size = 0;
        if (const char* data = getEmbeddedAsset (asset.toRawUTF8(), size))
        {
            // The stream reads the asset's bytes in place without copying them, so they must
            // outlive the reader. Streams and names grow together, so entry j of one belongs to
            // entry j of the other.
            streams.add (new juce::MemoryInputStream (data, (size_t) size, false));
            names.add (asset);
        }
    };

    // The name is a prefix and case is ignored: "ZuduDi" gives the pattern "ZuduDi*_ogg", which
    // matches "ZuduDi_01_Kick_ogg".
    for (const auto& asset : embeddedAssetNames())
        for (const char* extension : songExtensions)
            if (asset.matchesWildcard (name + "*_" + extension, true))
            {
                addAsset (asset);
                break;
            }

    // When no listed asset matches, a name that merely begins with the built-in one still gets the
    // fixed track list. Tracks that are not embedded are left out by addAsset.
    if (streams.isEmpty() && name.startsWith (builtInSongName))
        for (const char* asset : builtInTracks)
            addAsset (asset);
}

std::unique_ptr<juce::AudioFormatReader> VORNA_drumel_CPU::createEmbeddedReader (std::unique_ptr<juce::InputStream> stream,
                                                                               const juce::String& assetName)
{
    // The MP3 decoder accepts almost any data, so the format named by the asset's
    // extension is asked first.
    const auto extension = assetName.fromLastOccurrenceOf ("_", false, false);
    // Asset names end in an underscore and the extension, so "ZuduDi_01_Kick_ogg" asks for the
    // format of "ogg".
    if (auto* format = formats.findFormatForFileExtension (extension))
    {
        if (auto* reader = format->createReaderFor (stream.get(), true))
        {
            // The reader owns the stream from here on, so the unique pointer must give it up or it
            // would be deleted twice.
            stream.release();
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
        stream->setPosition (0);
    }
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream)));
}

// Returns the matches of one extension in one folder tree, never a mixture, so a song stored as
// both wav and ogg does not load its tracks twice. The folder outranks the extension: an ogg below
// the executable's folder wins over a wav in the documents.
juce::Array<juce::File> VORNA_drumel_CPU::findSongFiles (const juce::String& name) const
{
    const juce::File folders[] = {
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(),
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
    };

    for (const auto& folder : folders)
        for (const char* extension : songExtensions)
        {
            auto found = folder.findChildFiles (juce::File::findFiles, true, name + "*." + extension);
            if (! found.isEmpty())
                return found;
        }
    return {};
}

void VORNA_drumel_CPU::loadSong (const juce::String& name, bool directOutputs)
{
    const juce::ScopedLock hold (callbackLock);

    // Only the first load sizes the engine here, with 24 inputs and either 24 direct outputs or
    // one ear pair. It must come before the tracks, which are prepared with the engine's block
    // size and rate.
    if (! loaded)
    {
        initialise (24, directOutputs ? 24 : 2, blockSize, sampleRate);
        bypass = directOutputs;
    }

    // Song names come from any client: a name beginning "ipod" plays nothing, and only a
    // plain name may become a search pattern.
    juce::OwnedArray<juce::InputStream> streams;
    juce::StringArray streamNames;
    if (! name.startsWith ("ipod"))
    {
        if (isPlainSongName (name))
        {
            findEmbeddedTracks (name, streams, streamNames);
            // The disk is searched only when no asset matched, so at most one of streams and
            // foundFiles has entries. The loop below relies on that to pick its source.
            if (streams.isEmpty() && ! name.startsWith (builtInSongName))
                foundFiles = findSongFiles (name);
        }
        else
        {
            VornaLog::write ("WARNING: Demo song name refused: " + name);
        }
    }

    const int numFound = foundFiles.isEmpty() ? streams.size() : foundFiles.size();
    VornaLog::write (foundFilesMessage (numFound));
    struct ByPath
    {
        static int compareElements (const juce::File& a, const juce::File& b) { return a.getFullPathName().compare (b.getFullPathName()); }
    } byPath;
    // The order of the files decides which input channel each track feeds, so it must not depend
    // on the directory listing. The comparison is by character: "Song_10.wav" comes before
    // "Song_2.wav".
    foundFiles.sort (byPath);

    // This thread fills the read-ahead buffers, and preparing a transport can wait for them, so it
    // has to run before the loop.
    readAheadThread.startThread (juce::Thread::Priority::highest);

    juce::int64 firstLength = -1;
    for (int j = 0; j < numFound; ++j)
    {
        const bool fromFile = ! foundFiles.isEmpty();
        // Each pass takes the front stream, so after j passes the front one is the stream named
        // streamNames[j], even when earlier tracks failed to open.
        std::unique_ptr<juce::AudioFormatReader> reader (
            fromFile ? std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (foundFiles.getReference (j)))
                     : createEmbeddedReader (std::unique_ptr<juce::InputStream> (streams.removeAndReturn (0)), streamNames[j]));
        // A track that cannot be opened is skipped before any array grows, which keeps flags,
        // sources, transports and chains on the same index.
        if (reader == nullptr)
        {
            VornaLog::write ("Could not open file: " + (fromFile ? foundFiles.getReference (j).getFullPathName() : streamNames[j]) + "\n");
            continue;
        }

        // These values are read now because the reader is handed over to its source a few lines
        // below.
        const int channels = (int) reader->numChannels;
        const double readerRate = reader->sampleRate;
        const juce::int64 length = reader->lengthInSamples;
        stereoFlags.push_back (channels > 1);
        totalChannels += channels;

        auto* source = readerSources.add (new juce::AudioFormatReaderSource (reader.release(), true));
        source->setLooping (true);
        auto* transport = transports.add (new juce::AudioTransportSource());

        if (firstLength < 0)
        {
            firstLength = length;
            VornaLog::write ("Track with " + juce::String (length) + " samples.");
        }
        else if (length != firstLength)
        {
            VornaLog::write ("Careful, mismatching Track with " + juce::String (length) + " samples found.");
        }

        // A rate of 0 tells the transport not to resample. A 48000 Hz file in a 44100 Hz engine
        // passes 48000 instead and is converted while playing.
        double correctFor = 0.0;
        if ((int) readerRate != sampleRate && readerRate > 0.0)
        {
            VornaLog::write ("Careful! Resampling! Source SampleRate: " + juce::String (readerRate)
                             + " Target SampleRate: " + juce::String (sampleRate));
            correctFor = readerRate;
        }
        transport->setSource (source, readAheadSamples, &readAheadThread, correctFor, 2);

        auto* chain = chains.add (new TrackChain());
        // Every stage starts neutral, so a new song sounds unequalised until write_input_IIR sets
        // coefficients.
        for (auto& stage : chain->filters)
            for (auto& filter : stage)
                filter.setCoefficients (passThrough());

        transport->prepareToPlay (blockSize, sampleRate);
        transport->setNextReadPosition (0);
        transport->start();
    }

    // Every ear starts at full gain with a new song.
    limiterGain.fill (1.0f);
    limiterPreviousGain.fill (1.0f);
    // Set even when no track was found; the engine then counts as loaded with an empty song.
    loaded = true;
    needsReInit = false;
}

// Clears the filters' remembered samples and keeps their coefficients.
void VORNA_drumel_CPU::resetTrackFilters (TrackChain& chain)
{
    for (auto& stage : chain.filters)
        for (auto& filter : stage)
            filter.reset();
}

// Brings the loaded tracks to the current block size and sample rate and rewinds them together, so
// they start again in step. The filters are cleared as well, since their memory belongs to the old
// position.
void VORNA_drumel_CPU::prepareTracks()
{
    for (int t = 0; t < transports.size(); ++t)
    {
        resetTrackFilters (*chains.getUnchecked (t));
        auto* transport = transports.getUnchecked (t);
        transport->prepareToPlay (blockSize, sampleRate);
        transport->setNextReadPosition (0);
        if (! transport->isPlaying())
            transport->start();
    }
}

// Gives both channels of the track the same coefficients. A track or stage out of range, or a
// record that toCoefficients rejects, changes nothing, and the result is true in that case too.
bool VORNA_drumel_CPU::write_input_IIR (int track, int stage, const float* coefficients)
{
    juce::IIRCoefficients normalised;
    if (juce::isPositiveAndBelow (track, chains.size()) && juce::isPositiveAndBelow (stage, stagesPerTrack)
        && toCoefficients (coefficients, normalised))
    {
        // The framework filter guards its coefficients itself; chains change only under
        // the callback lock.
        for (auto& filter : chains.getUnchecked (track)->filters[stage])
            filter.setCoefficients (normalised);
    }
    return true;
}

juce::int64 VORNA_drumel_CPU::getTrackPosition (int track) const
{
    return juce::isPositiveAndBelow (track, transports.size()) ? transports.getUnchecked (track)->getNextReadPosition() : -1;
}

juce::int64 VORNA_drumel_CPU::getTrackLength (int track) const
{
    return juce::isPositiveAndBelow (track, transports.size()) ? transports.getUnchecked (track)->getTotalLength() : -1;
}

int VORNA_drumel_CPU::renderTracks (int deviceChannels)
{
    int trackChannels = 0;
    for (bool stereo : stereoFlags)
        trackChannels += stereo ? 2 : 1;

    // Tracks are limited to the engine's inputs, but the block is never narrower than the device:
    // 18 mono tracks, 24 inputs and 2 device channels give max(min(18, 24), 2) = 18.
    int channels = juce::jmax (juce::jmin (trackChannels, getNumberOfInputs()), deviceChannels);
    // One stereo track with one input and one device channel gives max(min(2, 1), 1) = 1, which
    // would lose its right side, so the block is widened to 2.
    const bool monoToStereo = channels == 1 && totalChannels == 2;
    if (monoToStereo)
        channels = 2;
    channels = juce::jmin (channels, maxChannels);

    // The last argument reuses the memory when it is large enough, which avoids allocating on the
    // audio thread. Old samples remain after that, so the clear is what keeps channels without a
    // track silent.
    mixBlock.setSize (channels, blockSize, false, false, true);
    mixBlock.clear();

    juce::int64 trackZeroPosition = 0;
    int next = 0;
    for (int t = 0; t < transports.size() && next < channels; ++t)
    {
        auto* transport = transports.getUnchecked (t);
        auto& chain = *chains.getUnchecked (t);
        trackScratch.setSize (2, blockSize, false, false, true);
        trackScratch.clear();

        // Rewinds before a block could run past the end. With 100000 samples and blocks of 512,
        // the block at 99328 still plays, but at 99840 the sum 100353 exceeds the length, so the
        // last 160 samples are left out. Clearing the filters keeps the ending from ringing into
        // the beginning.
        if (transport->getTotalLength() < transport->getNextReadPosition() + 1 + blockSize)
        {
            transport->setNextReadPosition (0);
            transport->start();
            resetTrackFilters (chain);
        }
        // A transport that reached its end has stopped and would deliver silence until it is
        // started again.
        if (transport->hasStreamFinished())
        {
            transport->setNextReadPosition (0);
            transport->start();
        }

        // All tracks follow track 0.
        if (t == 0)
        {
            // Taken after a possible rewind, so the other tracks follow track 0 back to the start
            // within the same block.
            trackZeroPosition = transport->getNextReadPosition();
        }
        else if (transport->getNextReadPosition() != trackZeroPosition)
        {
            transport->setNextReadPosition (trackZeroPosition);
            transport->start();
        }

        transport->getNextAudioBlock (juce::AudioSourceChannelInfo (&trackScratch, 0, blockSize));
        // The stages run in series. Both channels are filtered for mono tracks as well, which
        // keeps the two filter states alike in use.
        for (int stage = 0; stage < stagesPerTrack; ++stage)
            for (int ch = 0; ch < 2; ++ch)
                chain.filters[stage][ch].processSamples (trackScratch.getWritePointer (ch), blockSize);

        // Tracks fill consecutive channels, a stereo one taking two: mono, stereo, mono land on 0,
        // 1 and 2, and 3. A right side that no longer fits is dropped.
        mixBlock.copyFrom (next++, 0, trackScratch, 0, 0, blockSize);
        if ((stereoFlags[(size_t) t] || monoToStereo) && next < channels)
            mixBlock.copyFrom (next++, 0, trackScratch, 1, 0, blockSize);
    }
    return channels;
}
