#pragma once
// The main window's thread, as the window's logic sees it. The engine's
// workers hand their reports over to it: most without waiting (they go on
// converting), questions waiting for the answer. Work handed over runs in
// the order it was handed over.

#include <chrono>
#include <functional>

class WindowThread {
public:
    virtual ~WindowThread() = default;
    virtual bool IsCurrent() const = 0;
    virtual void Post(std::function<void()> work) = 0;     // returns at once
    virtual void Run(std::function<void()> work) = 0;      // returns once the work has run
    virtual void PostAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};
