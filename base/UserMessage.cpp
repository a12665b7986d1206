/*
 * Keeps one process-wide handler behind a mutex and passes messages to it.
 */
#include "base/UserMessage.h"

#include <mutex>

namespace {

std::mutex& HandlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

UserMessageHandler& Handler()
{
    static UserMessageHandler handler;
    return handler;
}

} // namespace

void ShowUserMessage(const std::string& message)
{
    // Copied under the lock but called outside it, so a handler may itself call either function
    // without deadlock.
    UserMessageHandler handler;
    {
        std::lock_guard guard(HandlerMutex());
        handler = Handler();
    }
    if (handler)
        handler(message);
}

void SetUserMessageHandler(UserMessageHandler handler)
{
    std::lock_guard guard(HandlerMutex());
    Handler() = std::move(handler);
}
