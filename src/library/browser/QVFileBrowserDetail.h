#pragma once

#include "library/database/QVSampleLibraryRecord.h"
#include "ui/foundation/QVLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The panel beside the file browser's tree that shows the selected sample library: its
// title, a "LOAD" button, its cover art and, when there is room, its path. Message thread.
class QVFileBrowserDetail : public juce::Component,
                            public juce::Button::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void loadSampleLibrary (const juce::File& library, const QVSampleLibraryRecord& record) = 0;
    };

    QVFileBrowserDetail();
    ~QVFileBrowserDetail() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // Shows the library: its row's name as title (else its folder's name, without
    // ".qvbundle"), its path and its cover when that is a local picture that exists.
    void setItem (const juce::File& library, const QVSampleLibraryRecord& record);

    const juce::File& getFile() const noexcept         { return file; }
    QVLabel& getTitle() noexcept                        { return title; }
    QVLabel& getPathLabel() noexcept                    { return pathLabel; }
    juce::TextButton& getLoadButton() noexcept          { return loadButton; }
    juce::ImageComponent& getCover() noexcept           { return cover; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    juce::ListenerList<Listener> listeners;
    QVSampleLibraryRecord record;
    juce::File file;
    QVLabel title;
    QVLabel pathLabel;
    juce::TextButton loadButton { "LOAD" };
    juce::ImageComponent cover;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVFileBrowserDetail)
};
