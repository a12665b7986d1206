#pragma once
// Puts tests/tools/ShortWrite.c into the environment of the programs a test
// starts, for as long as the object lives: the writes to files whose path
// contains `path` fail from the `at`-th on (a short write first, then
// ENOSPC), for `fails` calls, or for good when fails is 0; at 0 leaves the
// writes alone. With atClose their close fails too.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

class ShortWriteEnv {
public:
    ShortWriteEnv(const std::string& path, long at = 1, long fails = 0, bool atClose = false)
    {
        Set("SHORTWRITE_CLOSE", atClose ? "1" : "");
        Set("LD_PRELOAD", PAGINOR_SHORTWRITE);
        Set("SHORTWRITE_PATH", path);
        Set("SHORTWRITE_AT", std::to_string(at));
        Set("SHORTWRITE_FAILS", fails > 0 ? std::to_string(fails) : "");
        // A sanitized program wants its runtime first; the library comes before it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        Set("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0");
    }
    ~ShortWriteEnv()
    {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    ShortWriteEnv(const ShortWriteEnv&) = delete;
    ShortWriteEnv& operator=(const ShortWriteEnv&) = delete;

private:
    void Set(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    std::map<std::string, std::optional<std::string>> saved;
};
