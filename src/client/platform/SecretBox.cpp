/*
 * Seals short texts with a key from a file and opens them again. Sealing makes the key when no
 * usable one exists, while opening only reads it, since a new key could not open an older text.
 * Each sealed text carries its own random nonce in front of the box, so the key file is all that
 * opening needs besides the text. Library start-up is checked before any encryption or decryption,
 * and one lock covers access to the key file.
 */
#include "SecretBox.h"

#include "messaging/platform/OwnerOnlyFile.h"

#include <sodium.h>

namespace
{
    constexpr const char* sealedPrefix = "sb1:";
    constexpr size_t keyBytes = crypto_secretbox_KEYBYTES;
    constexpr size_t nonceBytes = crypto_secretbox_NONCEBYTES;
    constexpr size_t tagBytes = crypto_secretbox_MACBYTES;

    // Secrets of the settings are short; anything longer is no sealed text of ours.
    constexpr size_t maxSealedBytes = 4096;

    bool ready()
    {
        // Runs once, even with several threads calling. The library returns 1 when it was already
        // initialised, so only negative values are failures.
        static const bool initialised = sodium_init() >= 0;
        return initialised;
    }

    // The key as a wiped-on-release buffer.
    struct Key
    {
        Key() { sodium_memzero (bytes, sizeof (bytes)); }
        ~Key() { sodium_memzero (bytes, sizeof (bytes)); }
        unsigned char bytes[keyBytes];
    };

    juce::CriticalSection& keyFileLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    bool readKey (const juce::File& keyFile, Key& key)
    {
        juce::MemoryBlock block;
        // The size is checked before loading, so a large file is not read in, and again afterwards
        // in case it changed in between.
        if (! keyFile.existsAsFile() || keyFile.getSize() != (juce::int64) keyBytes || ! keyFile.loadFileAsData (block)
            || block.getSize() != keyBytes)
            return false;

        // Access is narrowed on reading too, which covers a key file that was copied or restored
        // with wider rights.
        if (! OwnerOnlyFile::isOwnerOnly (keyFile))
            OwnerOnlyFile::restrictToOwner (keyFile);

        memcpy (key.bytes, block.getData(), keyBytes);
        sodium_memzero (block.getData(), block.getSize());
        return true;
    }

    // The key of the file, made when the file is missing or malformed.
    bool getOrMakeKey (const juce::File& keyFile, Key& key)
    {
        // Held across both reading and making: otherwise two threads could each make a key, and
        // texts sealed with the overwritten one would no longer open.
        const juce::ScopedLock sl (keyFileLock());

        if (readKey (keyFile, key))
            return true;

        if (keyFile.exists())
            juce::Logger::writeToLog ("WARNING: The key file of the stored secrets was unreadable and is replaced: "
                                      + keyFile.getFullPathName());

        crypto_secretbox_keygen (key.bytes);
        // A key that could not be stored counts as a failure, because nothing sealed with it could
        // be opened later.
        return OwnerOnlyFile::write (keyFile, key.bytes, keyBytes);
    }
}

namespace SecretBox
{
    juce::String seal (const juce::String& plainText, const juce::File& keyFile)
    {
        Key key;
        if (! ready() || ! getOrMakeKey (keyFile, key))
            return {};

        const auto plain = plainText.toStdString();
        // Layout: nonce, tag, encrypted text. A text of 3 bytes takes 24 + 16 + 3 = 43 bytes,
        // which become 60 base64 characters after the prefix.
        std::vector<unsigned char> out (nonceBytes + tagBytes + plain.size());
        randombytes_buf (out.data(), nonceBytes);

        if (crypto_secretbox_easy (out.data() + nonceBytes, reinterpret_cast<const unsigned char*> (plain.data()),
                                   plain.size(), out.data(), key.bytes) != 0)
            return {};

        return sealedPrefix + juce::Base64::toBase64 (out.data(), out.size());
    }

    bool open (const juce::String& sealedText, const juce::File& keyFile, juce::String& plainText)
    {
        if (! isSealedText (sealedText) || ! ready())
            return false;

        juce::MemoryOutputStream decoded;
        if (! juce::Base64::convertFromBase64 (decoded, sealedText.substring ((int) strlen (sealedPrefix))))
            return false;

        const auto size = decoded.getDataSize();
        // The lower bound also keeps the subtraction below from wrapping around; exactly 40 bytes
        // is a sealed empty text.
        if (size < nonceBytes + tagBytes || size > maxSealedBytes)
            return false;

        Key key;
        {
            const juce::ScopedLock sl (keyFileLock());
            if (! readKey (keyFile, key))
                return false;
        }

        const auto* in = static_cast<const unsigned char*> (decoded.getData());
        // The extra byte keeps the buffer non-empty for an empty text and ends it with a zero. For
        // 43 bytes the buffer has 4, of which 3 are text.
        std::vector<unsigned char> plain (size - nonceBytes - tagBytes + 1, 0);

        if (crypto_secretbox_open_easy (plain.data(), in + nonceBytes, size - nonceBytes, in, key.bytes) != 0)
            return false;

        plainText = juce::String::fromUTF8 (reinterpret_cast<const char*> (plain.data()), (int) (plain.size() - 1));
        sodium_memzero (plain.data(), plain.size());
        return true;
    }

    bool isSealedText (const juce::String& text)
    {
        return text.startsWith (sealedPrefix);
    }
}
