/*
 * Gives a test a changed environment variable for one scope, keeping a variable that was unset
 * apart from one that was set but empty.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qvtest
{
    // Sets an environment variable for the lifetime of the object and restores it after.
    class ScopedEnvironmentVariable
    {
    public:
        ScopedEnvironmentVariable (const char* variableName, const juce::String& value) : name (variableName)
        {
            // Copied at once, because setenv may invalidate the pointer getenv returned.
            if (const char* old = std::getenv (name))
                previous = std::string (old);

            setenv (name, value.toRawUTF8(), 1);
        }

        ~ScopedEnvironmentVariable()
        {
            if (previous)
                setenv (name, previous->c_str(), 1);
            else
                unsetenv (name);
        }

    private:
        // Held as a pointer, not copied: the name must outlive the object, as a string literal
        // does.
        const char* name;
        std::optional<std::string> previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
    };
}
