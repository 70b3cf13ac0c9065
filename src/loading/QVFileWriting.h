#pragma once

#include <juce_core/juce_core.h>

// Writing the files of a library (unpacking, installing) so that a failure says what went
// wrong, above all a full disk: JUCE's streams and copies answer only true or false.
// Nothing here follows a symbolic link at the target. Any thread.
namespace QVFileWriting
{
    // What became of one step: the error number of the first failure (0 when none) and
    // the file it concerned.
    struct Outcome
    {
        int error = 0;
        juce::File file;

        bool ok() const noexcept        { return error == 0; }
        bool diskFull() const noexcept;

        // For the user: "the disk holding <folder> is full", or "<path> could not be
        // written (<the system's reason>)".
        juce::String describe() const;

        static Outcome failed (int error, const juce::File& file)  { return { error, file }; }
    };

    // Makes the folder and any missing parents.
    Outcome createFolder (const juce::File& folder);

    // Copies a regular file, replacing the target (a link at the target is replaced, never
    // written through). A failed copy leaves no target behind.
    Outcome copyFile (const juce::File& source, const juce::File& target);

    // One new file, written piece by piece.
    class Writer
    {
    public:
        Writer() = default;
        ~Writer();

        Outcome open (const juce::File& file);
        Outcome write (const void* data, size_t size);

        // Closes the file; a write the system had kept back may fail only now.
        Outcome close();

        // Closes and deletes the file (after a failure).
        void discard();

    private:
        int fd = -1;
        juce::File file;

        JUCE_DECLARE_NON_COPYABLE (Writer)
    };
}
