#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Every question for a file or folder the program asks goes through here: a synchronous
// file chooser on the desktop, or, while a test has put an answerer in place, that answerer,
// so that the commands behind the question run without a window. Message thread only.
namespace QVFileChooser
{
    enum class Selects
    {
        files,
        folders,
        filesOrFolders
    };

    struct Request
    {
        juce::String title;
        juce::File start;           // the folder or file proposed; none for the chooser's own choice
        juce::String filter;        // wildcard patterns separated by ";" or ","
        bool forSaving = false;     // save mode, asking before an existing file is replaced
        Selects selects = Selects::files;
    };

    using Answerer = std::function<juce::File (const Request&)>;

    // The chosen file or folder; an empty File when the user cancelled.
    juce::File ask (const Request& request);

    // While it lives, its function answers every request in place of the chooser. The last
    // one made answers; the one before comes back when it goes.
    class ScopedAnswerer
    {
    public:
        explicit ScopedAnswerer (Answerer answerer);
        ~ScopedAnswerer();

    private:
        Answerer previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedAnswerer)
    };
}
