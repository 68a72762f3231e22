/*
 * Lets the first launch own a local socket and later launches pass their command line to it. claim
 * binds the socket and starts a Listener thread, which reads one client at a time and posts the
 * text to the message thread. When claim returns null, a running instance has answered, and the
 * caller can use sendToRunningInstance. If the channel cannot be set up, or the platform has none
 * here, claim still returns an object, only without a listener, so the program can start.
 */
#include "SingleInstance.h"

#include "messaging/VornaLog.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <sys/stat.h>
 #include <sys/un.h>
 #include <unistd.h>
#endif

namespace
{
   #if JUCE_LINUX || JUCE_BSD
    constexpr int acceptPollMs = 200;
    constexpr int readTimeoutMs = 2000;

    // A folder that only this user can enter: the runtime folder when the system gives
    // one, else a private folder in /tmp that must be this user's own, not a link.
    juce::String getPrivateFolder()
    {
        const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        if (runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory())
            return runtime;

        // User 1000 gets "/tmp/vornaapp-1000". The result of mkdir is not looked at, because the
        // folder may remain from an earlier run; the check below decides in both cases.
        const auto folder = "/tmp/vornaapp-" + juce::String ((int) geteuid());
        mkdir (folder.toRawUTF8(), 0700);

        // lstat does not follow a link, so a link fails the folder test. Any right for group or
        // others refuses the folder: mode 0750 & 077 leaves 050.
        struct stat info {};
        if (lstat (folder.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != geteuid()
            || (info.st_mode & 077) != 0)
            return {};

        return folder;
    }

    bool fillAddress (sockaddr_un& address, const juce::String& path)
    {
        address = {};
        address.sun_family = AF_UNIX;
        const auto bytes = path.toRawUTF8();
        // The length must stay below the size of sun_path to leave room for the ending zero; an
        // address cut short would name another socket.
        if (path.isEmpty() || std::strlen (bytes) >= sizeof (address.sun_path))
            return false;

        std::strncpy (address.sun_path, bytes, sizeof (address.sun_path) - 1);
        return true;
    }

    // Returns a connected descriptor that the caller must close, or -1.
    int connectTo (const juce::String& path)
    {
        sockaddr_un address;
        if (! fillAddress (address, path))
            return -1;

        const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;

        if (connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            close (fd);
            return -1;
        }

        return fd;
    }

    // Whether the peer of a connected socket runs as this user.
    bool isOwnUser (int fd)
    {
        ucred credentials {};
        socklen_t length = sizeof (credentials);
        return getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == geteuid();
    }

    // Reads until the sender closes its end, the size limit is reached or two seconds have passed
    // in total, and returns what has arrived by then, which may be only a part.
    juce::String readCommandLine (int fd)
    {
        juce::MemoryOutputStream text;
        char buffer[4096];
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) readTimeoutMs;

        while ((int) text.getDataSize() < SingleInstance::maxCommandLineBytes)
        {
            // The unsigned difference stays right when the millisecond counter wraps round; once
            // the deadline has passed, it turns negative as an int.
            const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
            if (left <= 0 || left > readTimeoutMs)
                break;

            pollfd p { fd, POLLIN, 0 };
            if (poll (&p, 1, left) <= 0)
                break;

            const auto wanted = juce::jmin ((int) sizeof (buffer), SingleInstance::maxCommandLineBytes - (int) text.getDataSize());
            const auto n = read (fd, buffer, (size_t) wanted);
            if (n <= 0)
                break;

            text.write (buffer, (size_t) n);
        }

        return juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) text.getDataSize());
    }
   #endif
}

//==============================================================================
#if JUCE_LINUX || JUCE_BSD
class SingleInstance::Listener : public juce::Thread
{
public:
    Listener (int socketFd, juce::String socketPath, CommandLineCallback callback)
        : juce::Thread ("SingleInstance"), fd (socketFd), path (std::move (socketPath)),
          onCommandLine (std::move (callback))
    {
        // Started last, when the fields that run uses are set.
        startThread();
    }

    ~Listener() override
    {
        // Covers the longest round, a poll of 200 ms and a read of 2000 ms, with 200 ms to spare:
        // 2400 ms. The descriptor is closed only after the thread has ended, as run still polls
        // it.
        stopThread (2 * acceptPollMs + readTimeoutMs);
        close (fd);
        unlink (path.toRawUTF8());
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd p { fd, POLLIN, 0 };
            // The time limit brings the loop back to its exit check at least every 200 ms while
            // nobody connects.
            if (poll (&p, 1, acceptPollMs) <= 0)
                continue;

            const int client = accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;

            if (isOwnUser (client))
            {
                const auto commandLine = readCommandLine (client);
                // The posted call holds its own copies, since this object may be gone when the
                // message thread gets to it.
                auto callback = onCommandLine;
                juce::MessageManager::callAsync ([callback, commandLine]
                {
                    if (callback)
                        callback (commandLine);
                });
            }

            close (client);
        }
    }

private:
    const int fd;
    const juce::String path;
    const CommandLineCallback onCommandLine;
};
#else
// Empty, but a complete type, which the unique_ptr needs in order to delete it.
class SingleInstance::Listener
{
};
#endif

SingleInstance::SingleInstance (std::unique_ptr<Listener> l) : listener (std::move (l)) {}

SingleInstance::~SingleInstance() = default;

juce::String SingleInstance::getChannelPath()
{
   #if JUCE_LINUX || JUCE_BSD
    const auto folder = getPrivateFolder();
    if (folder.isEmpty())
        return {};

    // One channel per home folder, as the settings are per home folder.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    // The hash gives a name of short, fixed maximum length, whatever the length of the home path,
    // which helps it fit into a socket address.
    return folder + "/VORNAapp-" + juce::String::toHexString (home.hashCode64()) + ".sock";
   #else
    return {};
   #endif
}

std::unique_ptr<SingleInstance> SingleInstance::claim (CommandLineCallback onCommandLine)
{
   #if JUCE_LINUX || JUCE_BSD
    const auto path = getChannelPath();
    sockaddr_un address;

    if (! fillAddress (address, path))
    {
        VornaLog::write ("ERROR: No private folder for the single-instance channel; more instances may run");
        return std::unique_ptr<SingleInstance> (new SingleInstance (nullptr));
    }

    // The second attempt is for the case that the first one found a left-over socket file and
    // removed it.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;

        // Mask 0177 leaves 0600 of 0777, so the socket file is created for this user only. The
        // mask belongs to the whole process and is put back at once.
        const auto oldMask = umask (0177);
        const bool bound = bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        umask (oldMask);

        if (bound && listen (fd, 4) == 0)
            return std::unique_ptr<SingleInstance> (new SingleInstance (std::make_unique<Listener> (fd, path, std::move (onCommandLine))));

        // Kept before close, which may change errno.
        const auto error = errno;
        close (fd);

        if (! bound && error == EADDRINUSE)
        {
            // A live instance answers; a socket left by a crashed one does not.
            const int probe = connectTo (path);
            if (probe >= 0)
            {
                close (probe);
                // The only null result: callers take it to mean that another instance is running.
                return nullptr;
            }

            unlink (path.toRawUTF8());
            continue;
        }

        break;
    }

    VornaLog::write ("ERROR: The single-instance channel could not be opened: " + path);
   #else
    juce::ignoreUnused (onCommandLine);
   #endif

    return std::unique_ptr<SingleInstance> (new SingleInstance (nullptr));
}

bool SingleInstance::sendToRunningInstance (const juce::String& commandLine)
{
   #if JUCE_LINUX || JUCE_BSD
    const int fd = connectTo (getChannelPath());
    if (fd < 0)
        return false;

    const auto bytes = commandLine.toRawUTF8();
    // The same limit as the reader's, so a longer command line is cut, at a byte and not
    // necessarily at a character.
    const auto size = juce::jmin (std::strlen (bytes), (size_t) maxCommandLineBytes);
    size_t written = 0;

    while (written < size)
    {
        // A write may take only part of the bytes; the next one goes on from there.
        const auto n = write (fd, bytes + written, size - written);
        if (n <= 0)
            break;
        written += (size_t) n;
    }

    // Closing marks the end of the text for the reader. True means that the bytes up to the limit
    // were handed to the socket, not that the other instance has read them.
    close (fd);
    return written == size;
   #else
    juce::ignoreUnused (commandLine);
    return false;
   #endif
}
