/*
 * Edits the note range, velocity range and root note of the selected sample zones in five numeric
 * fields, and runs batch tools that derive zone settings from the audio or its file. setZones
 * takes zones and sounds as parallel arrays, and the tools walk both by index, skipping sounds
 * whose file is not loaded. Field edits go through the shared undo manager without notifying the
 * bar, so refreshRangeField redraws them. Detection copies audio on the message thread, analyses
 * it on a worker and applies results back on the message thread while its request counter still
 * matches. Tools that change audio either rewrite the WAV and reload it, or write a copy and point
 * the zone at it.
 */
#include "editor/panels/QVSampleEditorRegionEditBar.h"

#include "editor/QVEditorFonts.h"
#include "editor/inspector/QVValueInheritance.h"
#include "editor/tools/QVLoopDetection.h"
#include "shared/QVNoteNames.h"
#include "editor/tools/QVPitchDetection.h"
#include "editor/tools/QVSampleFileRewrite.h"
#include "ui/foundation/QVScreenOwner.h"
#include "model/QVWaveCache.h"
#include "model/QVGroup.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVFontSet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace id = QVIdentifiers;

// Fixed facts of one field: the zone property it edits, the limits its shown value is clamped to,
// and the default shown when the value lookup yields nothing. Fields with isNote set show and
// parse note names as well as numbers.
struct QVSampleEditorRegionEditBar::FieldSpec
{
    const char* label;
    juce::Identifier property;
    double low, high, defaultValue;
    bool isNote;
};

namespace
{
    // The audio of one zone, read on the message thread for a worker.
    struct ZoneAudio
    {
        juce::ValueTree zone;
        // Filled before the worker starts and not written afterwards, so the worker can read it
        // without a lock.
        std::shared_ptr<juce::AudioBuffer<float>> audio;
        double sampleRate = 0.0;
        // Frame of the file that frame 0 of the audio came from. Positions found in the audio need
        // it added back: frame 500 of a read that began at 1000 is file frame 1500.
        int readOffset = 0;
    };

    // Gate for the tools below: past it, the sound and its cache file are both non-null and the
    // file is marked loaded. Null sounds are expected, since the array keeps an entry for zones
    // without a sample.
    bool hasLoadedFile (const QVSamplerSound* sound)
    {
        if (sound == nullptr)
            return false;

        const auto file = sound->getWaveCacheFile();
        return file != nullptr && file->loaded;
    }

    // Frames [start, start + count) of the file's first two channels (one for mono).
    std::shared_ptr<juce::AudioBuffer<float>> readChannels (QVWaveCacheFile& file, int start, int count)
    {
        const auto channels = juce::jmin (2, file.numChannels);
        // The buffer has at least one channel and a length of zero or more even for odd input, so
        // a file without channels yields one silent channel rather than an invalid buffer.
        auto audio = std::make_shared<juce::AudioBuffer<float>> (juce::jmax (1, channels), juce::jmax (0, count));
        // A new AudioBuffer is not zeroed, so without this the frames would be undefined whenever
        // the read below is skipped.
        audio->clear();

        if (channels > 0 && count > 0)
            file.read (*audio, 0, count, start, channels > 1);

        return audio;
    }

    // Looks the value up with inheritance, so a zone that takes its loop point or root note from
    // its group is handled like one that names it itself. Reading the zone's own property alone
    // would miss the group's value.
    int intOf (const juce::ValueTree& zone, const juce::Identifier& property, int fallback)
    {
        return (int) getInheritedValue (zone, property, fallback);
    }

    // Whether the zone loops as the engine plays it: the sound holds the engine's answer.
    bool loops (const QVSamplerSound* sound)
    {
        return sound != nullptr && sound->loopEnabled.load();
    }

    // One line of a tool's report: the file's name and why it was left alone.
    juce::String problemWith (const juce::File& file, const juce::String& problem)
    {
        return file.getFileName() + ": " + problem;
    }

    bool isWav (const QVWaveCacheFile& file)
    {
        return file.getResolvedFile().hasFileExtension ("wav");
    }

    // Analyses each entry on a thread of its own (a request is never queued behind another)
    // and hands what it kept to apply on the message thread; the completion runs afterwards
    // in every case. The worker only reads the copies it was given, never a zone.
    template <typename Result>
    void launchZoneJob (std::vector<ZoneAudio> entries, std::function<std::optional<Result> (const ZoneAudio&)> analyse,
                        std::function<void (std::vector<Result>&)> apply, std::function<void()> completion)
    {
        // Holds all that the two threads need. The worker fills results first and the message
        // thread reads them afterwards, so the two never use them at the same time.
        struct Job
        {
            std::vector<ZoneAudio> entries;
            std::vector<Result> results;
            std::function<std::optional<Result> (const ZoneAudio&)> analyse;
            std::function<void (std::vector<Result>&)> apply;
            std::function<void()> completion;
        };

        // The launch and callAsync callbacks are stored as std::function, which needs copyable
        // captures; a shared pointer gives that and spares copying the audio.
        auto job = std::make_shared<Job> (Job { std::move (entries), {}, std::move (analyse), std::move (apply), std::move (completion) });

        juce::Thread::launch ([job = std::move (job)]() mutable
        {
            // Entries are analysed one after the other. An empty optional adds nothing, so results
            // can be shorter than entries and each result has to carry its own zone rather than
            // rely on its index.
            for (const auto& entry : job->entries)
                if (auto result = job->analyse (entry))
                    job->results.push_back (std::move (*result));

            // The pointer is moved, not copied, so the worker keeps no reference and the zone
            // handles and callbacks are released with the message-thread callback.
            juce::MessageManager::callAsync ([job = std::move (job)]
            {
                // apply runs even when results is empty, which lets the caller undo its busy
                // state. It is called without a null check, so a caller must supply one, while the
                // completion may be empty.
                job->apply (job->results);

                if (job->completion != nullptr)
                    job->completion();
            });
        });
    }
}

// The table order is a contract: 0 root note, 1 low note, 2 high note, 3 low velocity, 4 high
// velocity. setRange is called with these literal numbers and fields is filled in the same order,
// so a new row means updating those calls and the loops that count to 5. The index is not checked.
const QVSampleEditorRegionEditBar::FieldSpec& QVSampleEditorRegionEditBar::specOf (int index)
{
    static const FieldSpec specs[] {
        { "Root note", id::rootNote, 0.0, 127.0, 48.0, true },
        { "Low note", id::loNote, 0.0, 127.0, 0.0, true },
        { "High note", id::hiNote, 0.0, 127.0, 127.0, true },
        { "Low velocity", id::loVel, 1.0, 127.0, 1.0, false },
        { "High velocity", id::hiVel, 1.0, 127.0, 127.0, false },
    };

    return specs[index];
}

// Rounds before naming, so 59.6 is shown as note 60, with "(60)" after the name.
juce::String QVSampleEditorRegionEditBar::noteValueText (double value)
{
    const auto note = (int) std::round (value);
    return midiNoteToName (note) + " (" + juce::String (note) + ")";
}

//==============================================================================
QVSampleEditorRegionEditBar::QVSampleEditorRegionEditBar (juce::UndoManager& undo)
    : undoManager (undo)
{
    for (int i = 0; i < 5; ++i)
    {
        const auto& spec = specOf (i);
        // Each field lives on the heap, so the raw pointer captured by its text parser stays valid
        // when the fields vector grows and moves its unique pointers.
        auto field = std::make_unique<QVNumericInput>();
        auto* input = field.get();

        QVNumericInput::setUpAsInspectorField (*this, *input, spec.label, { spec.low, spec.high, 1.0, 1.0 });
        input->getSlider().setNumDecimalPlacesToDisplay (0);

        if (spec.isNote)
        {
            input->setTextFromValueFunction ([] (double value) { return noteValueText (value); });

            // An unknown name keeps the value shown.
            input->setValueFromTextFunction ([input] (const juce::String& text)
            {
                const auto note = parseNoteValue (text);
                // parseNoteValue signals unreadable text with a negative number. Returning the
                // slider's present value then makes the entry a no-op instead of jumping to note
                // 0.
                return note < 0 ? input->getSlider().getValue() : (double) note;
            });
        }

        // Set silently, because a notification would run sliderValueChanged as if the user had
        // edited the field.
        input->getSlider().setValue (spec.defaultValue, juce::dontSendNotification);
        input->setVisible (true);
        fields.push_back (std::move (field));
    }

    detectionButton.setTooltip ("Detect each selected sample's root note from its audio.");
    detectionButton.setWantsKeyboardFocus (false);
    detectionButton.onClick = [this] { runPitchDetection ({}); };
    addAndMakeVisible (detectionButton);
}

QVSampleEditorRegionEditBar::~QVSampleEditorRegionEditBar()
{
    // The zones' data is shared with the rest of the program and can outlive the bar, so the bar
    // takes itself off before it is destroyed.
    for (auto& zone : zones)
        zone.removeListener (this);
}

//==============================================================================
void QVSampleEditorRegionEditBar::setZones (const juce::Array<juce::ValueTree>& newZones,
                                            const juce::ReferenceCountedArray<QVSamplerSound>& newSounds)
{
    // ValueTree equality compares the underlying shared node, not the contents, so this asks
    // whether the same zones come in the same order.
    if (newZones == zones)
        return;

    // Has to come before the assignment: the listeners sit on the handles in the old array, and
    // running detections must be made stale before the new selection arrives.
    clearZones();

    zones = newZones;

    // Null sounds are added too. Skipping them would shift the later entries, and a tool would
    // then pair a zone with another zone's audio.
    for (int i = 0; i < newSounds.size(); ++i)
        sounds.add (newSounds[i]);

    // JUCE ties a listener to the ValueTree handle it was added to, not to the node behind it. It
    // is therefore registered on the member array's own elements, which must stay in place until
    // clearZones removes it.
    for (auto& zone : zones)
        zone.addListener (this);

    if (! zones.isEmpty())
    {
        // One non-null sound is enough to offer detection; the zones without one are skipped when
        // it runs.
        bool anySample = false;

        for (int i = 0; i < sounds.size(); ++i)
            anySample = anySample || sounds[i] != nullptr;

        detectionButton.setEnabled (anySample);
        detectionButton.setVisible (anySample);
        detectionButton.setTooltip (anySample ? "Detect each selected sample's root note from its audio."
                                              : "Only available for samples.");
    }

    // Opens the four limit fields to their full range first. The previous selection narrowed them
    // to its own values, and a slider would clamp a new value outside that: with a low note left
    // at 60 or above, a new high note of 40 could not be shown.
    setRange (1, 0.0, 127.0);
    setRange (2, 0.0, 127.0);
    setRange (3, 1.0, 127.0);
    setRange (4, 1.0, 127.0);

    // Each limit refreshed here also narrows its partner's range, so the full ranges above have to
    // be in place before this loop.
    for (const auto& property : { id::loNote, id::hiNote, id::loVel, id::hiVel, id::rootNote })
        refreshRangeField (property);
}

void QVSampleEditorRegionEditBar::clearZones()
{
    for (auto& zone : zones)
        zone.removeListener (this);

    zones.clear();
    sounds.clear();

    // Results of detections started for the old selection must not land on the new one.
    ++pitchRequestCounter;
    // Raising a counter is enough to cancel: the worker runs on, but its apply callback finds a
    // different number and leaves the zones alone.
    ++loopRequestCounter;

    // A cancelled pitch detection returns before it reaches its own call to re-enable the button,
    // so it is done here.
    detectionButton.setEnabled (true);

    for (int i = 0; i < 5; ++i)
    {
        // The mixed mark belongs to the old selection and would otherwise stay over the default
        // value.
        fields[(size_t) i]->setMixed (false);
        fields[(size_t) i]->getSlider().setValue (specOf (i).defaultValue, juce::dontSendNotification);
    }
}

void QVSampleEditorRegionEditBar::setRange (int index, double low, double high)
{
    fields[(size_t) index]->setNormalisableRange ({ low, high, 1.0, 1.0 });
}

// Answers -1 for properties without a field, such as tuning or the loop points. That is how the
// tools and the tree listener can pass any property to refreshRangeField.
int QVSampleEditorRegionEditBar::fieldIndexOf (const juce::Identifier& property) const
{
    for (int i = 0; i < 5; ++i)
        if (specOf (i).property == property)
            return i;

    return -1;
}

// Matches by address, so it works for sliders of this bar and gives -1 for any other.
int QVSampleEditorRegionEditBar::fieldIndexOf (const juce::Slider* slider) const
{
    for (int i = 0; i < 5; ++i)
        if (&fields[(size_t) i]->getSlider() == slider)
            return i;

    return -1;
}

// Shows the first zone's value and marks the field as mixed when another zone differs. It writes
// nothing to a zone, so it can be called from the tree listener without causing a loop.
void QVSampleEditorRegionEditBar::refreshRangeField (const juce::Identifier& property)
{
    // With no field for the property the call ends here, which makes it harmless for tools that
    // change volume, tuning or loop points.
    const auto index = fieldIndexOf (property);

    if (index < 0)
        return;

    const auto& spec = specOf (index);
    auto& field = *fields[(size_t) index];

    juce::var value;
    bool same = true;

    if (! zones.isEmpty())
    {
        // Inherited values are compared, not own ones: a zone holding 60 itself and one getting 60
        // from its group agree. A missing value stays void and falls back to the field's default
        // further down.
        value = getInheritedValue (zones.getReference (0), property, {});

        for (int i = 1; i < zones.size() && same; ++i)
            same = getInheritedValue (zones.getReference (i), property, {}) == value;
    }

    // The source is the first zone's, like the value, even when the zones disagree. An empty
    // selection counts as own.
    const auto source = zones.isEmpty() ? QVValueSource::own : getValueSource (zones.getReference (0), property);

    if (source != field.getValueSource())
    {
        field.setValueSource (source);
        field.repaint();
    }

    // Clamps what is shown, not what is stored: a low velocity of 0 appears as 1 while the zone
    // keeps 0 until the field is edited.
    const auto shown = juce::jlimit (spec.low, spec.high, value.isVoid() ? spec.defaultValue : (double) (float) value);
    field.setMixed (! same);
    // Silent, so that showing a value is not taken for an edit and written to all the zones.
    field.getSlider().setValue (shown, juce::dontSendNotification);

    // A low limit bounds its high partner from below and the other way round.
    if (property == id::loNote && shown < 127.0)
        setRange (2, shown, 127.0);
    else if (property == id::hiNote && shown > 0.0)
        setRange (1, 0.0, shown);
    else if (property == id::loVel && shown < 127.0)
        setRange (4, shown, 127.0);
    else if (property == id::hiVel && shown > 1.0)
        setRange (3, 1.0, shown);
}

//==============================================================================
void QVSampleEditorRegionEditBar::setOnZone (juce::ValueTree zone, const juce::Identifier& property, const juce::var& value)
{
    // Excludes this bar from the change notification, so a write to many zones does not refresh
    // the field once per zone. A caller that changes a property shown in a field has to refresh it
    // afterwards. Undoing the write does notify the bar and so updates the field.
    zone.setPropertyExcludingListener (this, property, value, &undoManager);
}

void QVSampleEditorRegionEditBar::setPropertyOnZones (const juce::Identifier& property, const juce::var& value)
{
    for (auto& zone : zones)
        setOnZone (zone, property, value);

    // One refresh after the loop, when all the zones hold the new value. An earlier one would
    // compare changed zones with unchanged ones and show a mixed state.
    refreshRangeField (property);
}

void QVSampleEditorRegionEditBar::sliderValueChanged (juce::Slider* slider)
{
    const auto index = fieldIndexOf (slider);

    // Stored as an int, so that the zone gets a whole note or velocity number and not a double.
    if (index >= 0)
        setPropertyOnZones (specOf (index).property, (int) std::round (slider->getValue()));
}

void QVSampleEditorRegionEditBar::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Which zone changed does not matter, since the field is worked out again from the whole
    // selection.
    refreshRangeField (property);
}

void QVSampleEditorRegionEditBar::rightClicked (const QVSlider& slider, const juce::MouseEvent&)
{
    const auto index = fieldIndexOf (&slider);

    if (index < 0)
        return;

    const auto property = specOf (index).property;
    bool anyOwn = false;

    // The menu is offered when at least one zone has its own value. If all of them inherit already
    // there is nothing to drop, and an empty selection ends here too, before its first zone is
    // read below.
    for (const auto& zone : zones)
        anyOwn = anyOwn || zone.hasProperty (property);

    if (! anyOwn)
        return;

    juce::PopupMenu menu;
    menu.addItem (1, describeInheritedValueSource (zones.getReference (0), property));
    // The menu answers later, when the bar may be gone, hence the safe pointer. The property is
    // captured by value for the same reason. Dismissing the menu gives 0 and changes nothing.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (fields[(size_t) index].get()),
                        [safeThis = juce::Component::SafePointer<QVSampleEditorRegionEditBar> (this), property] (int result)
                        {
                            if (result == 1 && safeThis != nullptr)
                                safeThis->useInheritedValue (property);
                        });
}

// Removes the property instead of writing the inherited value, so the zones follow later changes
// to their group. The new transaction makes the removal from all the zones one undo step.
void QVSampleEditorRegionEditBar::useInheritedValue (const juce::Identifier& property)
{
    undoManager.beginNewTransaction ("Use inherited value");

    for (auto& zone : zones)
        if (zone.hasProperty (property))
            zone.removeProperty (property, &undoManager);

    refreshRangeField (property);
}

//==============================================================================
void QVSampleEditorRegionEditBar::paint (juce::Graphics& g)
{
    g.setFont (makeEditorFont (10.0f).withExtraKerningFactor (0.1f));
    g.setColour (findColour (QVThemeColourIds::textSecondary));

    // The headers are placed by resized, so nothing is drawn before the first layout.
    for (const auto& header : headers)
        g.drawText (header.title.toUpperCase(), header.bounds, juce::Justification::centredLeft, true);
}

void QVSampleEditorRegionEditBar::resized()
{
    QVPanelSection section { "Mapping", {} };

    for (auto& field : fields)
        section.rows.push_back ({ field.get(), 28 });

    // Has to come first, because the detection button is placed from the bounds this gives the
    // root note field.
    layoutSections (headers, { section }, getLocalBounds());

    const auto root = fields[0]->getBounds();
    // The 24-pixel button lies over the root note field, ending 6 pixels before its right-hand
    // part, which is half the field but at most 132 wide. For a width of 300 it starts 162 from
    // the right edge and ends at 138; for 200 it starts at 130 and ends at 106.
    detectionButton.setBounds (root.getRight() - juce::jmin (root.getWidth() / 2, 132) - 30, root.getCentreY() - 12, 24, 24);
    // The button overlaps the field, so it must be in front to be seen and clicked. The false
    // keeps it from taking keyboard focus.
    detectionButton.toFront (false);
}

//==============================================================================
void QVSampleEditorRegionEditBar::runPitchDetection (std::function<void()> completion)
{
    // Audio is read here, on the message thread, so that the worker needs neither the sounds nor
    // the wave cache.
    std::vector<ZoneAudio> entries;

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto* sound = sounds.getObjectPointer (i);

        if (! hasLoadedFile (sound))
            continue;

        auto file = sound->getWaveCacheFile();

        // Written as a negated comparison so that a sample rate that is not a number is refused
        // along with zero and negative ones.
        if (file->numChannels < 1 || file->lengthInSamples < 1 || ! (file->sampleRate > 0.0))
            continue;

        // Reads ten seconds at most: a 12-second file at 48000 Hz gives 480000 of its 576000
        // frames, which bounds both memory and analysis time.
        const auto frames = juce::jmin ((int) file->lengthInSamples, (int) (10.0 * file->sampleRate));
        entries.push_back ({ zones[i], readChannels (*file, 0, frames), file->sampleRate, 0 });
    }

    // With nothing to analyse the completion runs at once, before this method returns, so a caller
    // must be ready for that. The counter is left alone and an earlier request stays valid.
    if (entries.empty())
    {
        if (completion != nullptr)
            completion();

        return;
    }

    // The newest request wins: starting another one makes the results of those before it stale.
    const auto request = ++pitchRequestCounter;
    detectionButton.setEnabled (false);

    struct Result
    {
        juce::ValueTree zone;
        int note = 0;
        double offset = 0.0;
    };

    launchZoneJob<Result> (std::move (entries),
                           [] (const ZoneAudio& entry) -> std::optional<Result>
                           {
                               const auto estimate = detectPitch (*entry.audio, entry.sampleRate);

                               // A negative note means that no pitch was found; the zone then gets
                               // no result and keeps its root note and tuning.
                               if (estimate.midiNote < 0)
                                   return std::nullopt;

                               return Result { entry.zone, estimate.midiNote, estimate.semitoneOffset };
                           },
                           [safeThis = juce::Component::SafePointer<QVSampleEditorRegionEditBar> (this), request] (std::vector<Result>& results)
                           {
                               auto* bar = safeThis.getComponent();

                               // A stale result must not re-enable the button either, since a
                               // newer request may still be running. clearZones has already
                               // enabled it when the selection changed.
                               if (bar == nullptr || bar->pitchRequestCounter != request)
                                   return;

                               bar->detectionButton.setEnabled (true);

                               // The engine adds `tuning` to the root note's pitch: a sample heard
                               // sharp of its note is tuned down by as much.
                               for (auto& result : results)
                               {
                                   bar->setOnZone (result.zone, id::rootNote, result.note);
                                   bar->setOnZone (result.zone, id::tuning, -result.offset);
                               }

                               bar->refreshRangeField (id::rootNote);
                               bar->refreshRangeField (id::tuning);
                           },
                           std::move (completion));
}

// Works like the pitch detection but analyses the part of the file the zone plays, so the
// positions found have to be moved back to file positions before they are stored.
void QVSampleEditorRegionEditBar::runLoopDetection (std::function<void()> completion)
{
    std::vector<ZoneAudio> entries;

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto* sound = sounds.getObjectPointer (i);

        if (! hasLoadedFile (sound))
            continue;

        auto file = sound->getWaveCacheFile();
        const auto start = sound->getEffectiveStart();
        const auto end = sound->getEffectiveEnd();

        if (file->numChannels < 1 || ! (file->sampleRate > 0.0) || start >= end)
            continue;

        // The end frame is included, hence the + 1: start 1000 and end 1999 make 1000 frames. Ten
        // seconds at most are read, so a loop can only be found within that stretch.
        const auto frames = juce::jmin ((int) (10.0 * file->sampleRate), end - start + 1);

        if (frames < 1)
            continue;

        entries.push_back ({ zones[i], readChannels (*file, start, frames), file->sampleRate, start });
    }

    if (entries.empty())
    {
        if (completion != nullptr)
            completion();

        return;
    }

    // Has its own counter, so a pitch detection and a loop detection can run side by side without
    // cancelling each other.
    const auto request = ++loopRequestCounter;

    struct Result
    {
        juce::ValueTree zone;
        int loopStart = 0, loopEnd = 0, crossfade = 0;
    };

    launchZoneJob<Result> (std::move (entries),
                           [] (const ZoneAudio& entry) -> std::optional<Result>
                           {
                               const auto loop = findLoopPoints (*entry.audio, entry.sampleRate);

                               if (! loop.found)
                                   return std::nullopt;

                               // Shifts both points by where the read began, so a loop found at
                               // 200 to 900 in audio read from frame 5000 is stored as 5200 to
                               // 5900. The crossfade is a length and needs no shift.
                               return Result { entry.zone, loop.loopStart + entry.readOffset, loop.loopEnd + entry.readOffset,
                                               loop.crossfadeLength };
                           },
                           [safeThis = juce::Component::SafePointer<QVSampleEditorRegionEditBar> (this), request] (std::vector<Result>& results)
                           {
                               auto* bar = safeThis.getComponent();

                               // Leaving on empty results also avoids opening an undo transaction
                               // that would contain nothing.
                               if (bar == nullptr || bar->loopRequestCounter != request || results.empty())
                                   return;

                               bar->undoManager.beginNewTransaction ("Auto-detect loop points");

                               for (auto& result : results)
                               {
                                   bar->setOnZone (result.zone, id::loopStart, result.loopStart);
                                   bar->setOnZone (result.zone, id::loopEnd, result.loopEnd);
                                   bar->setOnZone (result.zone, id::loopCrossfade, result.crossfade);
                                   // Points alone would not make a zone loop if looping is off for
                                   // it, so it is switched on as part of the same undo step.
                                   bar->setOnZone (result.zone, id::loopEnabled, true);
                               }
                           },
                           std::move (completion));
}

//==============================================================================
juce::String QVSampleEditorRegionEditBar::FileDataFound::describeLacking (const juce::String& data) const
{
    // An empty text tells the caller that there is nothing to report.
    if (lacking.isEmpty())
        return {};

    // Counts the files looked at. Zones whose file was not loaded are in neither number.
    const auto total = found + lacking.size();
    juce::StringArray shown (lacking);
    // Names ten files at most. With 3 found and 12 lacking, the text says 12 of 15 files, lists
    // ten names and ends with "(and 2 more)".
    shown.removeRange (10, shown.size());

    return "No " + data + " in " + juce::String (lacking.size()) + " of " + juce::String (total)
           + (total == 1 ? " file" : " files") + "; " + (lacking.size() == 1 ? "its zone was" : "their zones were")
           + " left as " + (lacking.size() == 1 ? "it was" : "they were") + ":\n\n" + shown.joinIntoString ("\n")
           + (lacking.size() > shown.size() ? "\n(and " + juce::String (lacking.size() - shown.size()) + " more)" : juce::String());
}

QVSampleEditorRegionEditBar::FileDataFound QVSampleEditorRegionEditBar::readLoopPointsFromFileMetadata()
{
    undoManager.beginNewTransaction ("Read Loop Audio File Metadata");
    FileDataFound result;

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        if (! hasLoadedFile (sounds.getObjectPointer (i)))
            continue;

        const auto file = sounds[i]->getWaveCacheFile();

        // A file without a usable loop has a start that is not below its end. Its zone stays as it
        // was and its name goes into the report.
        if (file->loopStart < file->loopEnd)
        {
            setOnZone (zones[i], id::loopStart, (int) file->loopStart);
            setOnZone (zones[i], id::loopEnd, (int) file->loopEnd);
            setOnZone (zones[i], id::loopEnabled, true);
            ++result.found;
        }
        else
        {
            result.lacking.add (file->getResolvedFile().getFileName());
        }
    }

    return result;
}

void QVSampleEditorRegionEditBar::autoSuggestCrossfadeLength()
{
    undoManager.beginNewTransaction ("Auto-Suggest Crossfade Length");

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto* sound = sounds.getObjectPointer (i);
        const auto& zone = zones.getReference (i);

        if (! hasLoadedFile (sound) || ! loops (sound))
            continue;

        const auto file = sound->getWaveCacheFile();
        // The effective start and end stand in for loop points that are set nowhere, so the
        // suggestion then treats the whole played range as the loop.
        const auto s = intOf (zone, id::loopStart, sound->getEffectiveStart());
        const auto e = intOf (zone, id::loopEnd, sound->getEffectiveEnd());

        if (s >= e || file->numChannels < 1)
            continue;

        // The fade may take half the loop, and must fit before the loop start because its lead-in
        // is read from there. For a loop from 3000 to 10000 this is the smallest of 3500, 3000 and
        // 20000, so 3000.
        const auto maxFade = juce::jmin ((e - s) / 2, s, 20000);

        // Below 20 frames no suggestion is made and the zone keeps the crossfade it has.
        if (maxFade < 20)
            continue;

        // Compares the last frames of the loop with those just before its start. With the loop
        // 3000 to 10000 and a fade of 3000, these are frames 7001 to 10000 and 0 to 2999, the two
        // stretches a crossfade would blend.
        const auto intoEnd = readMixedFrames (*file, e + 1 - maxFade, maxFade);
        const auto intoStart = readMixedFrames (*file, s - maxFade, maxFade);
        setOnZone (zone, id::loopCrossfade, suggestCrossfadeLength (intoEnd, intoStart, maxFade));
    }

    refreshRangeField (id::loopCrossfade);
}

void QVSampleEditorRegionEditBar::snapLoopPointsToZeroCrossings()
{
    undoManager.beginNewTransaction ("Snap Loop Points To Zero Crossing");

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto* sound = sounds.getObjectPointer (i);
        const auto& zone = zones.getReference (i);

        if (! hasLoadedFile (sound) || ! loops (sound))
            continue;

        const auto file = sound->getWaveCacheFile();
        const auto length = (int) file->lengthInSamples;

        if (length < 1)
            continue;

        const auto s = intOf (zone, id::loopStart, sound->getEffectiveStart());
        const auto e = intOf (zone, id::loopEnd, sound->getEffectiveEnd());
        // Each point is moved on its own, and the result is stored as the zone's own value even
        // when the point was inherited.
        setOnZone (zone, id::loopStart, findNearestZeroCrossing (*file, s, length));
        setOnZone (zone, id::loopEnd, findNearestZeroCrossing (*file, e, length));
    }

    refreshRangeField (id::loopStart);
    refreshRangeField (id::loopEnd);
}

//==============================================================================
void QVSampleEditorRegionEditBar::balanceVolumes()
{
    undoManager.beginNewTransaction ("Balance Volumes To -12dB");

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto* sound = sounds.getObjectPointer (i);

        if (! hasLoadedFile (sound))
            continue;

        const auto start = sound->getEffectiveStart();
        const auto end = sound->getEffectiveEnd();

        // A range of one frame, with start and end equal, still counts; only an end before the
        // start is skipped.
        if (end < start)
            continue;

        const auto file = sound->getWaveCacheFile();
        const auto audio = readChannels (*file, start, end - start + 1);
        float peak = 0.0f;

        for (int c = 0; c < juce::jmin (2, file->numChannels); ++c)
            peak = juce::jmax (peak, audio->getMagnitude (c, 0, audio->getNumSamples()));

        // Silence has no level to correct, and its logarithm would be minus infinity.
        if (peak <= 0.0f)
            continue;

        const auto decibels = 20.0f * std::log10 (peak);
        // A peak of 0.5 is about -6.02 dB, so the gain becomes about -5.98 dB. From -100 dB down
        // the gain stays at 88, which is what -100 dB itself would need, so almost silent audio is
        // not raised without limit.
        const auto gain = decibels > -100.0f ? -12.0f - decibels : 88.0f;
        // Stored as text with its unit, for example "-5.9794dB".
        setOnZone (zones[i], id::volume, juce::String ((double) gain, 4) + "dB");
    }

    refreshRangeField (id::volume);
}

// Gives zones that share a root note adjoining velocity ranges, the quietest lowest. All levels
// are measured before a zone is written, since a layer depends on how the whole group sorts.
void QVSampleEditorRegionEditBar::setVelocityLayersFromLoudness()
{
    undoManager.beginNewTransaction ("Set Velocity Layer From Audio Loudness");

    struct Record
    {
        // Index into zones, kept because sorting by loudness loses the original order.
        int zoneIndex = 0;
        float level = 0.0f;
    };

    // Layers are made separately for each root note, so a loud sample of one note does not push
    // the samples of another into lower layers.
    std::map<int, std::vector<Record>> byRoot;

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto* sound = sounds.getObjectPointer (i);

        if (! hasLoadedFile (sound))
            continue;

        const auto start = sound->getEffectiveStart();
        const auto count = sound->getEffectiveEnd() - start + 1;
        const auto file = sound->getWaveCacheFile();
        const auto channels = juce::jmin (2, file->numChannels);

        if (count < 1 || channels < 1)
            continue;

        const auto audio = readChannels (*file, start, count);
        float level = 0.0f;

        // Each channel's own level, averaged: a quiet channel does not hide a loud one.
        for (int c = 0; c < channels; ++c)
        {
            double sum = 0.0;

            const auto* samples = audio->getReadPointer (c);

            for (int f = 0; f < count; ++f)
                sum += (double) samples[f] * samples[f];

            // The root mean square of the channel. The sum is kept in double, because adding up
            // many small squares in float would lose precision.
            level += (float) std::sqrt (sum / count);
        }

        // An absent root note is 48 for the engine, so it is here.
        byRoot[intOf (zones.getReference (i), id::rootNote, 48)].push_back ({ i, level / (float) channels });
    }

    for (auto& [root, records] : byRoot)
    {
        // Stable, so zones of equal loudness keep their selection order and a repeated run gives
        // the same layers.
        std::stable_sort (records.begin(), records.end(), [] (const Record& a, const Record& b) { return a.level < b.level; });
        const auto k = (int) records.size();

        for (int j = 0; j < k; ++j)
        {
            // Splits 1 to 127 by integer division without gaps: three zones get 1 to 42, 43 to 84
            // and 85 to 127, and a single zone gets the whole range.
            const auto lo = j == 0 ? 1 : 127 * j / k + 1;
            auto hi = j == k - 1 ? 127 : 127 * (j + 1) / k;
            // Matters with more than 127 zones on one note: of 200, the first would get a high
            // velocity of 0, which is raised to its low of 1. Neighbouring zones then share a
            // velocity.
            hi = juce::jmax (hi, lo);

            setOnZone (zones[records[(size_t) j].zoneIndex], id::loVel, lo);
            setOnZone (zones[records[(size_t) j].zoneIndex], id::hiVel, hi);
        }
    }

    refreshRangeField (id::loVel);
    refreshRangeField (id::hiVel);
}

QVSampleEditorRegionEditBar::FileDataFound QVSampleEditorRegionEditBar::setRootNotesFromFileMetadata()
{
    undoManager.beginNewTransaction ("Set Root Note From Audio File Metadata");
    FileDataFound result;

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        if (! hasLoadedFile (sounds.getObjectPointer (i)))
            continue;

        const auto file = sounds[i]->getWaveCacheFile();

        // Note 0 is a valid root note, so a negative number stands for a file that names none.
        if (file->rootNote >= 0)
        {
            setOnZone (zones[i], id::rootNote, (int) file->rootNote);
            ++result.found;
        }
        else
        {
            result.lacking.add (file->getResolvedFile().getFileName());
        }
    }

    refreshRangeField (id::rootNote);
    return result;
}

void QVSampleEditorRegionEditBar::reloadRewrittenFile (QVSamplerSound& sound)
{
    // Kept in a local because the sounds drop this copy below, and it is still needed to find them
    // and to remove it from the cache.
    const auto oldFile = sound.getWaveCacheFile();

    // Every zone reading the old copy, selected or not, plays the new audio.
    juce::ReferenceCountedArray<QVSamplerSound> users;

    // The users are collected before a path changes, since afterwards a sound no longer points to
    // the old copy and could not be recognised.
    for (auto* group : sound.instrument.groups)
        for (auto* zone : group->sampleZones)
            if (zone->getWaveCacheFile() == oldFile)
                users.add (zone);

    sound.processor.getWaveCache().removeFile (oldFile.get());

    // A sound opens its file when its path changes: the path is cleared and put back,
    // outside the undo history, and the cache, no longer holding the old copy, reads the
    // file afresh.
    for (auto* user : users)
    {
        auto tree = user->sampleTree;
        // Remembers whether the path is the zone's own. A zone that inherits it must end without
        // the property; writing one back would cut it off from its group's path.
        const auto ownPath = tree.hasProperty (id::path);
        const auto path = tree.getProperty (id::path);
        tree.setPropertyExcludingListener (this, id::path, juce::String(), nullptr);

        if (ownPath)
            tree.setPropertyExcludingListener (this, id::path, path, nullptr);
        else
            tree.removeProperty (id::path, nullptr);
    }
}

// Changes the audio files themselves, which the undo history does not cover, so no transaction is
// opened here.
juce::StringArray QVSampleEditorRegionEditBar::writeLoopPointsToAudioFiles()
{
    juce::StringArray problems;
    std::set<juce::String> rewritten;

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto* sound = sounds.getObjectPointer (i);

        if (! hasLoadedFile (sound) || ! loops (sound))
            continue;

        const auto file = sound->getWaveCacheFile();

        if (! isWav (*file) || file->numChannels < 1 || file->lengthInSamples < 1)
            continue;

        // The loop the zone plays is the loop the file gets.
        const auto loopStart = sound->getEffectiveLoopStart();
        const auto loopEnd = sound->getEffectiveLoopEnd();

        if (loopStart >= loopEnd)
            continue;

        const auto sample = file->getResolvedFile();

        // A file is written once per run even when several selected zones play it: the loop of the
        // first one goes in. The name is recorded before the write, so a failed file is reported
        // once and not tried again.
        if (! rewritten.insert (sample.getFullPathName()).second)
            continue;

        const auto edit = writeLoopPointsIntoWav (sample, loopStart, loopEnd);

        // The cached copy is replaced only after a successful write; on failure the zones go on
        // playing what they have.
        if (edit.done)
            reloadRewrittenFile (*sound);
        else
            problems.add (problemWith (sample, edit.problem));
    }

    return problems;
}

juce::StringArray QVSampleEditorRegionEditBar::burnCrossfadeIntoSamples()
{
    undoManager.beginNewTransaction ("Burn Crossfade Into Samples");

    // One finished copy with the loop and crossfade it was made for. All four values must match
    // before another zone can use the copy, since the blend is right for that loop alone.
    struct Burnt
    {
        juce::String path;
        int loopStart, loopEnd, crossfade;
        juce::File copy;
    };

    std::vector<Burnt> burnt;
    // Also holds files that failed, so a file shared by several zones gives one line in the
    // report.
    std::set<juce::String> attempted;
    juce::StringArray problems;

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto* sound = sounds.getObjectPointer (i);
        const auto zone = zones[i];

        if (! hasLoadedFile (sound) || ! loops (sound))
            continue;

        const auto file = sound->getWaveCacheFile();
        const auto loopStart = sound->getEffectiveLoopStart();
        const auto loopEnd = sound->getEffectiveLoopEnd();
        const auto xf = intOf (zone, id::loopCrossfade, 0);
        const auto length = (int) file->lengthInSamples;
        // Both stretches are xf frames long. For a loop from 5000 to 9999 with a crossfade of
        // 1000, the tail is frames 9000 to 9999 and the lead is 4000 to 4999.
        const auto fadeStart = loopEnd - xf + 1;
        const auto preStart = loopStart - xf;
        const auto source = file->getResolvedFile();
        const auto path = source.getFullPathName();

        // A file is burnt once per batch: its other zones with the same loop play the
        // same burnt copy and need no crossfade either.
        if (attempted.count (path) != 0)
        {
            for (const auto& done : burnt)
                if (done.path == path && done.loopStart == loopStart && done.loopEnd == loopEnd && done.crossfade == xf)
                {
                    useRewrittenCopy (zone, done.copy);
                    // An own 0 is written instead of removing the property, because removal would
                    // let a group's crossfade through and fade audio that is already blended.
                    setOnZone (zone, id::loopCrossfade, 0);
                }

            continue;
        }

        // Both stretches have to lie inside the file: a loop that starts at 300 cannot take a
        // crossfade of 500. Such zones are passed over without a report, and without marking the
        // file as attempted, so another zone may still burn it.
        if (! isWav (*file) || loopStart >= loopEnd || xf < 1 || file->numChannels < 1
            || length < 1 || fadeStart < 0 || preStart < 0 || loopEnd >= length)
            continue;

        attempted.insert (path);

        juce::String reason;
        const auto layout = QVWaveFileLayout::read (source, reason);

        if (! layout.has_value() || ! layout->framesCanBeDecoded())
        {
            problems.add (problemWith (source, layout.has_value() ? "its sample format cannot be changed here" : reason));
            continue;
        }

        // Not const, because the blend is written over it and it is then handed to the copy as the
        // replacement frames. The lead is only read.
        auto tail = readWavFrames (source, *layout, fadeStart, xf);
        const auto lead = readWavFrames (source, *layout, preStart, xf);

        if (tail.empty() || lead.empty())
        {
            problems.add (problemWith (source, "its frames could not be read"));
            continue;
        }

        // An equal-power fade from the loop's own last frames into the audio that leads into
        // the loop start, so the jump back is seamless without a crossfade at play time.
        for (size_t c = 0; c < tail.size(); ++c)
        {
            auto& a = tail[c];
            const auto& b = lead[c];

            // A single frame takes the lead's value at once; the division by xf - 1 below would
            // otherwise be by zero.
            if (xf == 1)
            {
                a[0] = b[0];
                continue;
            }

            for (int j = 0; j < xf; ++j)
            {
                // Runs from 0 on the first frame to 1 on the last. Halfway, both weights are about
                // 0.707 and their squares add up to 1. The last frame is exactly the one before
                // the loop start, so the jump to the loop start continues the original audio.
                const auto t = (float) j / (float) (xf - 1);

                if (t >= 1.0f)
                    a[(size_t) j] = b[(size_t) j];
                else if (t > 0.0f)
                    a[(size_t) j] = a[(size_t) j] * std::sqrt (1.0f - t) + b[(size_t) j] * std::sqrt (t);
            }
        }

        // The user's file stays as it was: the blend goes into a copy of it, every other byte
        // the same, which the zone then plays.
        const auto edit = writeWavCopy (source, "_crossfaded", 0, layout->numFrames, { { fadeStart, std::move (tail) } });

        if (! edit.done)
        {
            problems.add (problemWith (source, edit.problem));
            continue;
        }

        useRewrittenCopy (zone, edit.file);
        setOnZone (zone, id::loopCrossfade, 0);
        // Recorded after the copy is written and in use, so later zones are never pointed at one
        // that failed.
        burnt.push_back ({ path, loopStart, loopEnd, xf, edit.file });
    }

    refreshRangeField (id::loopCrossfade);
    return problems;
}

juce::StringArray QVSampleEditorRegionEditBar::createTruncatedCopies (bool keepTail)
{
    undoManager.beginNewTransaction ("Create Truncated Copies");
    juce::StringArray problems;

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto* sound = sounds.getObjectPointer (i);
        const auto zone = zones[i];

        if (! hasLoadedFile (sound))
            continue;

        const auto file = sound->getWaveCacheFile();

        if (! isWav (*file) || file->numChannels < 1)
            continue;

        const auto start = sound->getEffectiveStart();
        auto end = sound->getEffectiveEnd();
        const auto zoneLoops = loops (sound);
        const auto loopStart = sound->getEffectiveLoopStart();
        const auto loopEnd = sound->getEffectiveLoopEnd();

        // A looping zone without its tail ends at the loop end. With the tail kept, the later of
        // the two ends counts, so the loop is never cut: end 9000 and loop end 8000 give 9000 with
        // the tail and 8000 without.
        if (zoneLoops && loopStart < loopEnd)
            end = keepTail ? juce::jmax (end, loopEnd) : loopEnd;

        const auto length = end - start + 1;

        // A range as long as the file leaves nothing to cut off, so no copy is made.
        if (length < 1 || length >= (int) file->lengthInSamples)
            continue;

        // The frames as the file holds them, never decoded and written again.
        const auto edit = writeWavCopy (file->getResolvedFile(), "_trimmed", start, length);

        if (edit.done)
            useTruncatedCopy (zone, edit.file, start, zoneLoops);
        else
            problems.add (problemWith (file->getResolvedFile(), edit.problem));
    }

    return problems;
}

// Keeps the folder part of the old path and swaps the file name: "Samples/a.wav" with a copy named
// "b.wav" becomes "Samples/b.wav". This needs the copy to lie in the same folder as its source. A
// path that was inherited becomes the zone's own, so the group's other zones keep the old file.
void QVSampleEditorRegionEditBar::useRewrittenCopy (juce::ValueTree zone, const juce::File& newFile)
{
    const auto oldPath = getInheritedValue (zone, id::path, {}).toString();
    const auto slash = oldPath.lastIndexOfChar ('/');
    zone.setProperty (id::path, (slash >= 0 ? oldPath.substring (0, slash + 1) : juce::String()) + newFile.getFileName(),
                      &undoManager);
}

// Call it with the frame the copy starts at. A loop start of 1500 in a copy cut from frame 1000
// becomes 500, and a point before the cut becomes 0. Shifted points are stored on the zone even
// when they came from its group, whose other zones still play the uncut file.
void QVSampleEditorRegionEditBar::useTruncatedCopy (juce::ValueTree zone, const juce::File& newFile, int offset, bool zoneLoops)
{
    useRewrittenCopy (zone, newFile);

    // The copy holds just the played range, so the old start and end no longer apply: they count
    // from the first frame of the uncut file.
    zone.removeProperty (id::start, &undoManager);
    zone.removeProperty (id::end, &undoManager);

    // Loop points the zone names move with the copy's first frame; a loop taken from the
    // file is in the copy's loop chunk, moved already.
    if (zoneLoops)
        for (const auto* property : { &id::loopStart, &id::loopEnd })
            if (getValueSource (zone, *property) < 3)
                zone.setProperty (*property, juce::jmax (0, intOf (zone, *property, 0) - offset), &undoManager);
}
