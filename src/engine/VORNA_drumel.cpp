/*
 * Supplies the do-nothing behaviour of the signal processor interface, so callers can run against
 * it and derived engines override what they implement. Only setUp changes state: it limits the
 * requested counts, then stores them with the length and log level. The two count getters read
 * those values back, zero until setUp has run. The other operations ignore their arguments and
 * return constants, apart from the level meters, which compute a value from the index alone.
 */
#include "VORNA_drumel.h"

#include "messaging/VornaLog.h"

VORNA_drumel::VORNA_drumel()
{
    VornaLog::write ("DEBUG: New VORNA:drumel object created.");
}

VORNA_drumel::~VORNA_drumel() = default;

void VORNA_drumel::setUp (int& length, int& users, int& inputs, int newLogLevel)
{
    VornaLog::write ("DEBUG: New DSP init.");

    // The parameter is a reference, so a request for 20 users leaves 16 in the caller's own
    // variable, and the caller must size its buffers from that.
    if (users > maxUsers)
    {
        VornaLog::write ("Error: More Users than I can handle. Reducing to " + juce::String (maxUsers));
        users = maxUsers;
    }

    if (inputs > maxInputs)
    {
        VornaLog::write ("Error: More Inputs than I can handle. Reducing to " + juce::String (maxInputs));
        inputs = maxInputs;
    }

    // Limiting and logging are finished before the lock is taken, so it is held only for four
    // assignments. The length and log level are plain integers and rely on it, while the counts
    // are atomic because the getters skip it.
    engineLock.enterWrite();
    logLevel = newLogLevel;
    blockOrFilterLength = length;
    numUsers = users;
    numInputs = inputs;
    engineLock.exitWrite();
}

// True is returned without reading the taps, so null pointers are accepted here.
bool VORNA_drumel::write_filter (int, int, const float*, const float*, float, float, float, float) { return true; }
bool VORNA_drumel::write_filter_direct (int, int, const float*, const float*, int) { return true; }
bool VORNA_drumel::write_input_IIR (int, int, const float*) { return true; }
bool VORNA_drumel::write_output_IIR (int, int, const float*) { return true; }
void VORNA_drumel::print_filter_status() {}
bool VORNA_drumel::SyncFilterStatus (juce::String) { return true; }
bool VORNA_drumel::ResetDSP (int) { return true; }
void VORNA_drumel::startPlayback (bool) {}
void VORNA_drumel::setRunning (bool) {}
void VORNA_drumel::releasePlayback() {}
void VORNA_drumel::switchPlaybackFiles (juce::String, bool) {}
// The block is left untouched: whatever samples the caller passed in remain there.
void VORNA_drumel::mix (juce::AudioBuffer<float>&) {}
void VORNA_drumel::PrintDSPworkload() {}
juce::String VORNA_drumel::PrintMessagefromDSP() { return {}; }
void VORNA_drumel::PrintTimer() {}

// Input 3 reads -9 here and -3 as its peak; the index is not range checked.
float VORNA_drumel::GetAverageInput (int input) { return (float) -input - 6.0f; }
float VORNA_drumel::GetPeakUserLeft (int user) { return (float) -user; }
float VORNA_drumel::GetRMSUserLeft (int user) { return (float) -user - 6.0f; }
float VORNA_drumel::GetPeakInput (int input) { return (float) -input; }
float VORNA_drumel::GetPeakUserRight (int user) { return (float) -user; }
float VORNA_drumel::GetRMSUserRight (int user) { return (float) -user - 6.0f; }

float VORNA_drumel::getDSPworkload (int, int) { return 0.0f; }
int VORNA_drumel::getFirmwareVersion() { return 1; }
bool VORNA_drumel::isReady() { return true; }
int VORNA_drumel::getNumberOfUsers() { return numUsers; }
int VORNA_drumel::getNumberOfInputs() { return numInputs; }
int VORNA_drumel::getNumberOfAvailableInputIIRs() { return 0; }
int VORNA_drumel::getNumberOfAvailableOutputIIRs() { return 0; }
void VORNA_drumel::enableInputIIR (int, int, bool) {}
void VORNA_drumel::enableOutputIIR (int, int, bool) {}

int VORNA_drumel::enable_limiter (int) { return 0; }
bool VORNA_drumel::is_limiter_enabled() { return false; }
int VORNA_drumel::disable_limiter() { return 0; }
int VORNA_drumel::enable_compressor (int) { return 0; }
bool VORNA_drumel::is_compressor_enabled() { return false; }
int VORNA_drumel::disable_compressor() { return 0; }
int VORNA_drumel::set_limiter (int, float, float) { return 0; }
int VORNA_drumel::set_compressor (int, float, float, float, float) { return 0; }
int VORNA_drumel::set_RMS_detect_averaging (int, float) { return 0; }
float VORNA_drumel::get_reduction_dB (int) { return 0.0f; }
float VORNA_drumel::get_reduction_lin (int) { return 0.0f; }

int VORNA_drumel::get_missed_blocks() { return -1; }
int VORNA_drumel::getFilterTimeouts() { return -1; }

bool VORNA_drumel::flushFilterForMix (int) { return false; }
void VORNA_drumel::setCueOutput (int, int) {}
