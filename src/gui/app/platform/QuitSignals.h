#pragma once

#include <functional>
#include <memory>

// Turns the system's request to end the program (SIGTERM on Linux) into a call on the
// message thread.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequest);
    ~QuitSignals();

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> pimpl;
};
