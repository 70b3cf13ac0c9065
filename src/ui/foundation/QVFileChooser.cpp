/*
 * Answers a request for a file or folder either with the installed answerer or with a blocking
 * JUCE dialog. ask looks at the one shared answerer slot on each call, and an empty slot means the
 * dialog. ScopedAnswerer fills that slot for its lifetime.
 */
#include "ui/foundation/QVFileChooser.h"

namespace
{
    QVFileChooser::Answerer& currentAnswerer()
    {
        static QVFileChooser::Answerer answerer;
        return answerer;
    }

    juce::File runChooser (const QVFileChooser::Request& request)
    {
        // The mode flags come first and the switch adds what may be picked. A cancelled dialog
        // ends as an empty File.
        int flags = request.forSaving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                                      : juce::FileBrowserComponent::openMode;

        switch (request.selects)
        {
            case QVFileChooser::Selects::files:           flags |= juce::FileBrowserComponent::canSelectFiles; break;
            case QVFileChooser::Selects::folders:         flags |= juce::FileBrowserComponent::canSelectDirectories; break;
            case QVFileChooser::Selects::filesOrFolders:
                flags |= juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectDirectories;
                break;
        }

        juce::FileChooser chooser (request.title, request.start, request.filter);
        return chooser.showDialog (flags, nullptr) ? chooser.getResult() : juce::File();
    }
}

namespace QVFileChooser
{
    juce::File ask (const Request& request)
    {
        if (const auto& answerer = currentAnswerer())
            return answerer (request);

        return runChooser (request);
    }

    // Nested scopes must end in reverse order. With A then B, B keeps A's function and restores
    // it; ending A first would empty the slot, and B would later put A's function back after A is
    // gone.
    ScopedAnswerer::ScopedAnswerer (Answerer answerer)
        : previous (std::exchange (currentAnswerer(), std::move (answerer)))
    {
    }

    ScopedAnswerer::~ScopedAnswerer()
    {
        currentAnswerer() = std::move (previous);
    }
}
