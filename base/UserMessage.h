#pragma once
// The library's one way to tell the user something: the window shows an
// error box, the command line prints to stderr. The library shows nothing.

#include <functional>
#include <string>

using UserMessageHandler = std::function<void(const std::string& message)>;

void ShowUserMessage(const std::string& message);     // dropped when no handler is set
void SetUserMessageHandler(UserMessageHandler handler);
