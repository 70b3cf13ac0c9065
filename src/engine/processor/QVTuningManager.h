#pragma once

#include "engine/processor/QVMtsClient.h"
#include "engine/processor/QVScalaTuning.h"
#include "snapshot/QVPublished.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

// Decides at which pitch each MIDI note sounds: twelve-tone equal temperament with A4 at
// 440 Hz, a Scala scale and keyboard mapping (from files or texts), A4 retuned, or, while
// the user allows it and a master is connected, an external MTS-ESP tuning source.
//
// Everything but getTunedNoteNumber runs on the message thread. The frequency table and the
// client reach the audio thread as publications (QVPublished): the audio thread only looks
// at them, and a replaced one is freed here once nothing reads it any more.
class QVTuningManager
{
public:
    QVTuningManager();
    ~QVTuningManager();

    // The built-in scale: twelve-tone equal temperament, as Scala text.
    static const juce::String& getBuiltInScaleText();

    // 12 x log2 (f / 220) + 57, in double precision.
    static float convertFrequencyToMidiNoteNumber (float frequency);

    // The keyboard-mapping text that retuneA4To installs for a frequency.
    static juce::String makeA4MappingText (float frequency);

    // The built-in scale with the standard mapping, the source files forgotten, A4 440.
    // The texts are kept. Callers set customTuning to 0 first.
    void resetToStandardTuning();

    // The standard mapping under the current scale; the mapping's file and text are
    // forgotten, and so is a retuned A4 (back to 440). The custom-tuning flag is unchanged.
    void resetKeyboardMapping();

    // Makes the built-in scale current and forgets the scale's file and text; when it
    // cannot be combined with the current mapping, the mapping is reset first. Used by
    // the preset reader when no source gives a scale.
    void installBuiltInScale();

    // Parse and install a scale or a mapping; a text from a file names it as source (else
    // an empty URL). On success the custom-tuning flag becomes 1. On a Tunings::TuningError
    // the built-in scale (or the standard mapping) becomes current, the text is forgotten,
    // the table keeps the last tuning built, and the error is thrown on. A mapping, accepted
    // or not, takes the place of a retuned A4 (back to 440).
    void setScaleFromText (const juce::String& text, const juce::URL& source);
    void setKeyboardMappingFromText (const juce::String& text, const juce::URL& source);

    // Reads a local scale or mapping file and installs its text. A file that cannot be
    // opened, is not local, is not a regular file, is too large to be a Scala file or does
    // not parse throws Tunings::TuningError and changes nothing; its message names the file
    // and the line, and quotes nothing of what stands there.
    void loadScaleFile (const juce::URL& file);
    void loadKeyboardMappingFile (const juce::URL& file);

    // Retunes MIDI note 69 to a frequency from 50 to 1000 Hz (others are ignored). Throws
    // Tunings::TuningError.
    void retuneA4To (float frequency);

    // The fractional MIDI note number at which a note sounds. Audio thread; never blocks
    // on the message thread, never allocates or frees.
    float getTunedNoteNumber (int note) const noexcept;

    // The current table, scale and mapping (message thread).
    std::shared_ptr<const Tunings::Tuning> getTuning() const;
    const Tunings::Scale& getScale() const noexcept                      { return currentScale; }
    const Tunings::KeyboardMapping& getKeyboardMapping() const noexcept  { return currentMapping; }

    //==============================================================================
    // Switches the MTS-ESP client: disabling deregisters and releases the client,
    // enabling creates and registers a new one. Returns whether the switch changed.
    bool setMtsClientEnabled (bool enabled);

    // The current client; null while disabled.
    std::shared_ptr<QVMtsClient> getMtsClient() const;

    // The master library new clients use: the system's by default.
    void setMtsLibrary (const QVMtsClient::Library* library) noexcept   { mtsLibrary = library; }

    //==============================================================================
    // 0 standard tuning (notes sound as they are), 1 the tuning table.
    std::atomic<int> customTuning { 0 };

    // Where the scale and the mapping came from (empty when not from a file) and their
    // texts, kept for the host state.
    juce::URL scaleFile, keyboardMappingFile;
    juce::String scaleText, keyboardMappingText;

    // The frequency given to the last accepted retune of MIDI note 69 while that mapping is
    // the current one; 440 once another mapping replaced it. The host state saves it.
    float a4Frequency = 440.0f;

    // Whether the tuning may follow an MTS-ESP master; change it with setMtsClientEnabled.
    std::atomic<bool> mtsClientEnabled { true };

private:
    // Builds the table from the current scale and mapping and publishes it; throws
    // Tunings::TuningError and then publishes nothing.
    void rebuildTuning();

    void publishTuning (std::shared_ptr<const Tunings::Tuning> tuning);
    void publishMtsClient (std::shared_ptr<QVMtsClient> client);


    static Tunings::Scale makeBuiltInScale();
    static juce::String readScalaFile (const juce::URL& file, const juce::String& unableToOpenMessage,
                                       const juce::String& kind);

    Tunings::Scale currentScale;
    Tunings::KeyboardMapping currentMapping;

    QVPublished<const Tunings::Tuning> publishedTuning;
    QVPublished<QVMtsClient> publishedMtsClient;

    const QVMtsClient::Library* mtsLibrary = QVMtsClient::getSystemLibrary();

    // Frequency to MIDI note number over 8 to 13000 Hz; inputs outside are clamped.
    juce::dsp::LookupTableTransform<float> frequencyToNote;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVTuningManager)
};
