/*
 * Makes and checks password hashes through the C library's crypt. Both hash and verify go through
 * runCrypt and differ only in the setting: a newly generated one, or the stored hash itself. An
 * empty string stands for failure throughout, so verify refuses it on either side.
 */
#include "PasswordHashing.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace PasswordHashing
{
    namespace
    {
        constexpr const char* hashPrefix = "$y$";

        juce::String runCrypt (const juce::String& password, const char* setting)
        {
            // The work area is too large to put on the stack lightly, and crypt needs it zeroed
            // before first use.
            auto data = std::make_unique<crypt_data>();
            std::memset (data.get(), 0, sizeof (crypt_data));
            const char* result = crypt_rn (password.toRawUTF8(), setting, data.get(), (int) sizeof (crypt_data));

            // A failed hash starts with '*' and never matches a stored one.
            if (result == nullptr || result[0] == '*')
                return {};

            return juce::String::fromUTF8 (result);
        }
    }

    juce::String hash (const juce::String& password)
    {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};

        // With no random bytes passed in, the library draws the salt itself; a count of 0 selects
        // its default cost.
        if (crypt_gensalt_rn (hashPrefix, 0, nullptr, 0, setting, (int) sizeof (setting)) == nullptr)
            return {};

        return runCrypt (password, setting);
    }

    bool verify (const juce::String& password, const juce::String& storedHash)
    {
        if (storedHash.isEmpty())
            return false;

        // The stored hash begins with its method, cost and salt, so crypt can take it as the
        // setting.
        const auto computed = runCrypt (password, storedHash.toRawUTF8());
        return computed.isNotEmpty() && constantTimeEquals (computed, storedHash);
    }

    bool constantTimeEquals (const juce::String& a, const juce::String& b)
    {
        const char* x = a.toRawUTF8();
        const char* y = b.toRawUTF8();
        const size_t lengthX = std::strlen (x);
        const size_t lengthY = std::strlen (y);
        const size_t length = juce::jmax (lengthX, lengthY);

        // Unequal lengths already make this non-zero: 2 and 3 give 1. The loop only adds bits and
        // never leaves early.
        unsigned int difference = (unsigned int) (lengthX ^ lengthY);

        for (size_t i = 0; i < length; ++i)
        {
            const auto cx = (unsigned char) (i < lengthX ? x[i] : 0);
            const auto cy = (unsigned char) (i < lengthY ? y[i] : 0);
            difference |= (unsigned int) (cx ^ cy);
        }

        return difference == 0;
    }
}
