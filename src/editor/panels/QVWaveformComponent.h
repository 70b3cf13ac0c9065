#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVOutlineButton.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The sample editor's waveform view: the first edited sample's audio with its playback start,
// its loop (with the crossfade) or its slice markers, a loop tuner that shows the two sides of
// the loop seam next to each other, zoom and scroll. The view changes nothing in the preset:
// each marker move goes to its listeners, and the sample details panel that owns it writes
// the zones and hands the resulting values back through the setters below.
//
// Display modes: waveform, loop tuner, slices (while the zone plays in slice mode).
// Message thread only; the thumbnail reads the file on its cache's thread and reports back
// through change broadcasts.
class QVWaveformComponent : public juce::Component,
                            public juce::ChangeListener,
                            public juce::Button::Listener,
                            public juce::ScrollBar::Listener
{
public:
    static constexpr int waveformMode = 0, tunerMode = 1, slicesMode = 2;

    // What a drag moves.
    static constexpr int dragNothing = 0, dragLoopStart = 1, dragLoopEnd = 2, dragStart = 3, dragSlice = 4;

    // How far from a marker, in pixels, a press still takes it.
    static constexpr float catchRadius = 6.0f;

    // Slice marker colours.
    static constexpr juce::uint32 sliceColour = 0xFFF0A94B, pendingSliceColour = 0xFF00FFFF, removeSliceColour = 0xFFFF0000;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void loopStartChanged (QVWaveformComponent*, int frame) = 0;
        virtual void loopEndChanged (QVWaveformComponent*, int frame) = 0;
        virtual void startChanged (QVWaveformComponent*, int frame) = 0;
        virtual void slicesChanged (QVWaveformComponent*, const std::vector<int>& positions) = 0;
        virtual void sliceClicked (QVWaveformComponent*, int sliceIndex) = 0;
    };

    explicit QVWaveformComponent (juce::AudioFormatManager& formatManager);
    ~QVWaveformComponent() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // Shows this file (an empty or missing file shows "No File Loaded"). A different file
    // resets the zooms and shows the whole file. A file that cannot be read safely (a pipe,
    // a device, a damaged layout) is never opened: the view says why instead.
    void setFile (const juce::File& newFile);
    const juce::File& getFile() const noexcept  { return file; }

    // Why the file set is not shown ("the file is a pipe, device or socket, not a regular
    // file"); empty when it is shown, or when no file or a missing one is set.
    const juce::String& getFileProblem() const noexcept  { return fileProblem; }

    // The loop as it plays when it repeats: one channel, with the crossfade from the loop's
    // end into the audio just before the loop start applied. Empty when looping is off, the
    // loop is empty or the file cannot be read.
    juce::AudioBuffer<float> getLoopAudio() const;

    //==============================================================================
    // Written by the owning panel; each repaints when the value changed (the loop values
    // only while the loop is shown).
    void setStartMarker (int frame);
    void setLoopOn (bool on);
    void setLoopMarkers (int loopStart, int loopEnd, int crossfade);
    void setFileSampleRate (double rate);

    // A new mode also ends any drag and lays the view out again.
    void setMode (int newMode);

    // The slices the zone plays (ascending; the first is the start of the playable range),
    // whether the zone holds its own list, and the last playable frame.
    void showSlices (const std::vector<int>& positions, bool explicitList, int lastFrame);

    // Slice points proposed and not yet applied; while there are any, slices cannot be edited.
    void setPendingSlices (const std::vector<int>& positions);

    int getStartMarker() const noexcept                   { return startMarker; }
    int getLoopStartMarker() const noexcept               { return loopStartMarker; }
    int getLoopEndMarker() const noexcept                 { return loopEndMarker; }
    int getCrossfadeLength() const noexcept               { return crossfadeLength; }
    bool isLoopOn() const noexcept                        { return loopOn; }
    double getFileSampleRate() const noexcept             { return fileSampleRate; }
    int getMode() const noexcept                          { return mode; }
    int getDragTarget() const noexcept                    { return dragTarget; }
    const std::vector<int>& getSlices() const noexcept    { return slices; }
    const std::vector<int>& getPendingSlices() const noexcept  { return pendingSlices; }
    bool areSlicesExplicit() const noexcept               { return slicesExplicit; }
    int getSliceEnd() const noexcept                      { return sliceEnd; }
    int getSelectedSlice() const noexcept                 { return selectedSlice; }
    bool isRemovingOnRelease() const noexcept             { return removeOnRelease; }
    float getVerticalZoom() const noexcept                { return verticalZoom; }
    float getViewStart() const noexcept                   { return viewStart; }
    float getViewEnd() const noexcept                     { return viewEnd; }
    float getTunerWindow() const noexcept                 { return tunerWindow; }

    //==============================================================================
    // The x of a frame and the frame at an x, for the current view.
    float frameToX (double frame) const;
    int xToFrame (float x) const;

    // The file's length in seconds as the thumbnail knows it (0 before it is known).
    double getLengthInSeconds() const;

    // The marker within reach of x (dragLoopStart, dragLoopEnd, dragStart or dragNothing),
    // and the slice marker within reach (-1 for none; the first slice is never picked).
    int hitTestMarker (float x) const;
    int hitTestSlice (float x) const;

    // The edit path of slice markers: sorted, repeats dropped, then told to the listeners.
    void setSlices (std::vector<int> positions);

    // Moves the loop markers by a number of frames, within their limits.
    void moveLoopStart (int frames);
    void moveLoopEnd (int frames);

    // The slice menu at the mouse position: add, remove, play a slice.
    void showSliceMenu (const juce::MouseEvent& e);

    // How the view shows a menu at itself; asynchronous. Tests put their own in place.
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> showMenu;

    // The wheel's work at a mouse x: scrolling with a sideways move, zooming about the mouse
    // otherwise. Nothing in the loop tuner.
    void wheelMoved (float mouseX, float deltaX, float deltaY);

    QVEditorButton& getVerticalZoomInButton() noexcept   { return verticalZoomInButton; }
    QVEditorButton& getVerticalZoomOutButton() noexcept  { return verticalZoomOutButton; }
    QVEditorButton& getZoomInButton() noexcept           { return zoomInButton; }
    QVEditorButton& getZoomOutButton() noexcept          { return zoomOutButton; }
    QVOutlineButton& getLoopEndDownButton() noexcept     { return loopEndDownButton; }
    QVOutlineButton& getLoopEndUpButton() noexcept       { return loopEndUpButton; }
    QVOutlineButton& getLoopStartDownButton() noexcept   { return loopStartDownButton; }
    QVOutlineButton& getLoopStartUpButton() noexcept     { return loopStartUpButton; }
    juce::ScrollBar& getScrollBar() noexcept             { return scrollBar; }
    juce::AudioThumbnail& getThumbnail() noexcept        { return thumbnail; }

    //==============================================================================
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

private:
    void paintTuner (juce::Graphics& g);
    void refreshTunerAudio (bool fileChanged);
    void paintSlices (juce::Graphics& g);
    void moveStartTo (int frame);
    void dragSliceTo (float x, float y);
    void selectSliceAt (int frame);
    int sliceIndexAt (int frame) const;   // the slice holding the frame, -1 for none
    void zoomButtonClicked (bool zoomIn);
    void updateScrollBar (juce::NotificationType notification);
    bool isFileReadable() const;

    juce::AudioFormatManager& formatManager;

    QVEditorButton verticalZoomInButton { {}, 0, 6 }, verticalZoomOutButton { {}, 0, 7 };
    QVEditorButton zoomInButton { {}, 0, 6 }, zoomOutButton { {}, 0, 7 };
    QVOutlineButton loopEndDownButton { "-1" }, loopEndUpButton { "+1" };
    QVOutlineButton loopStartDownButton { "-1" }, loopStartUpButton { "+1" };
    juce::AudioThumbnailCache thumbnailCache { 5 };
    juce::AudioThumbnail thumbnail { 512, formatManager, thumbnailCache };
    juce::ScrollBar scrollBar { false };

    juce::File file;
    juce::String fileProblem;
    float verticalZoom = 1.0f;
    float viewStart = 0.0f, viewEnd = 0.0f;
    int startMarker = 0;
    int loopStartMarker = 0, loopEndMarker = 0;
    int crossfadeLength = 0;
    bool loopOn = false;
    double fileSampleRate = 0.0;
    int mode = waveformMode;
    float tunerWindow = 0.05f;
    int dragTarget = dragNothing;
    std::vector<int> slices, pendingSlices;
    bool slicesExplicit = false;
    int sliceEnd = 0;
    int selectedSlice = -1;
    int draggedSlice = -1;
    bool removeOnRelease = false;

    // The frames the loop tuner draws, read when the file, the loop, the crossfade or the
    // window change, never while painting: the two sides of the seam as the loop plays them,
    // the frames before the loop end with the crossfade already applied.
    struct TunerAudio
    {
        juce::File file;
        double sampleRate = 0.0;
        int loopStart = 0, loopEnd = 0, crossfade = 0;
        float window = 0.0f;
        bool read = false;

        int first = 0;               // the frame of beforeLoopEnd[0]
        std::vector<float> beforeLoopEnd, fromLoopStart;
    };

    TunerAudio tunerAudio;

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWaveformComponent)
};
