#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

extern char** environ;

// A child process of a test (a python peer, a shell, another runner), with the members of the
// framework's ChildProcess that the tests use and their behaviour. It starts the child with
// posix_spawn: the framework's class forks and then allocates in the child before its exec,
// and in the sanitized runner a child forked while another thread held the sanitizer's
// allocator lock spins on that lock for good (seen under load: the peer never started and
// its test failed after all its bounds). The pipe's ends are also closed in every other
// child, so that a second child started meanwhile cannot hold this one's output open.
class TestChildProcess
{
public:
    enum StreamFlags
    {
        wantStdOut = 1,
        wantStdErr = 2
    };

    TestChildProcess() = default;
    ~TestChildProcess() { release(); }

    bool start (const juce::String& command, int streamFlags = wantStdOut | wantStdErr)
    {
        juce::StringArray tokens;
        tokens.addTokens (command, true);
        tokens.removeEmptyStrings (true);
        return start (tokens, streamFlags);
    }

    bool start (const juce::StringArray& arguments, int streamFlags = wantStdOut | wantStdErr)
    {
        release();

        if (arguments.isEmpty())
            return false;

        // Made before the spawn: nothing is allocated in the child. The program is named
        // unquoted, its arguments go as they are (as the framework's class does).
        std::vector<std::string> texts;
        for (auto& a : arguments)
            if (a.isNotEmpty())
                texts.push_back (a.toStdString());

        if (texts.empty())
            return false;

        const auto program = arguments[0].unquoted().toStdString();

        std::vector<char*> argv;
        for (auto& t : texts)
            argv.push_back (const_cast<char*> (t.c_str()));
        argv.push_back (nullptr);

        int pipeEnds[2] = {};
        if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return false;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);

        for (const auto& [fd, wanted] : { std::pair<int, bool> { STDOUT_FILENO, (streamFlags & wantStdOut) != 0 },
                                         std::pair<int, bool> { STDERR_FILENO, (streamFlags & wantStdErr) != 0 } })
        {
            if (wanted)
                posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], fd);
            else
                posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", O_WRONLY, 0);
        }

        pid_t spawned = 0;
        const int failed = posix_spawnp (&spawned, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        close (pipeEnds[1]);

        if (failed != 0)
        {
            close (pipeEnds[0]);
            return false;
        }

        pid = spawned;
        readEnd = pipeEnds[0];
        return true;
    }

    bool isRunning() const noexcept
    {
        if (pid == 0)
            return false;

        reap (WNOHANG);
        return ! reaped;
    }

    // Blocks until numBytes came or the pipe closed, as the framework's read does.
    int readProcessOutput (void* dest, int numBytes) noexcept
    {
        if (stream == nullptr && readEnd >= 0)
        {
            stream = fdopen (readEnd, "r");
            if (stream == nullptr)
                return 0;
            readEnd = -1;
        }

        if (stream == nullptr || dest == nullptr || numBytes <= 0)
            return 0;

        for (;;)
        {
            const auto numRead = (int) std::fread (dest, 1, (size_t) numBytes, stream);
            if (numRead > 0 || std::feof (stream))
                return numRead;

            if (std::ferror (stream) && errno == EINTR)
            {
                std::clearerr (stream);
                continue;
            }

            return 0;
        }
    }

    juce::String readAllProcessOutput()
    {
        juce::MemoryOutputStream result;

        for (;;)
        {
            char buffer[512];
            const auto num = readProcessOutput (buffer, sizeof (buffer));
            if (num <= 0)
                break;

            result.write (buffer, (size_t) num);
        }

        return result.toString();
    }

    bool waitForProcessToFinish (int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        do
        {
            if (! isRunning())
                return true;

            juce::Thread::sleep (2);
        } while (timeoutMs < 0 || juce::Time::getMillisecondCounter() < end);

        return false;
    }

    // The exit status once the child ended by exit; 0 while it runs or when a signal ended it.
    juce::uint32 getExitCode() const noexcept
    {
        if (pid != 0)
            reap (WNOHANG);

        return reaped && WIFEXITED (status) ? (juce::uint32) WEXITSTATUS (status) : 0;
    }

    bool kill()
    {
        return pid == 0 || reaped || ::kill (pid, SIGKILL) == 0;
    }

private:
    void reap (int options) const noexcept
    {
        if (reaped || pid == 0)
            return;

        int childStatus = 0;
        const auto result = waitpid (pid, &childStatus, options);

        if (result == pid)
        {
            status = childStatus;
            reaped = true;
        }
        else if (result < 0 && errno != EINTR)
        {
            reaped = true; // reaped elsewhere: nothing more will be known
        }
    }

    // Like the framework's: the pipe closes, a child still running runs on (its own tests
    // kill what they leave); one that has ended is reaped.
    void release() noexcept
    {
        if (stream != nullptr)
            std::fclose (stream);
        else if (readEnd >= 0)
            close (readEnd);

        stream = nullptr;
        readEnd = -1;

        if (pid != 0)
            reap (WNOHANG);

        pid = 0;
        reaped = false;
        status = 0;
    }

    pid_t pid = 0;
    int readEnd = -1;
    std::FILE* stream = nullptr;
    mutable bool reaped = false;
    mutable int status = 0;

    JUCE_DECLARE_NON_COPYABLE (TestChildProcess)
};
