#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace juce::dsp
{
    template <typename FloatType>
    class LookupTableTransform;
}

//==============================================================================
// The program's shared vocabulary: every element and attribute name of the preset format,
// every key of the saved state, every property the program sets on model trees while it
// runs and every key of the store's JSON replies is one juce::Identifier of QVIdentifiers,
// named after its text (QVIdentifiers::loNote holds "loNote"). Identifiers pool their
// strings, so comparing two of them compares two pointers.
//
// Safe to use from any static initialiser or destructor in any translation unit: every
// constant is a reference that is constant-initialised (it is bound at compile time to a
// slot of one table object), and that table is built in QVIdentifiers.cpp at the earliest
// initialisation priority a program may use, so it exists before any ordinary static
// object of any translation unit is made, and is destroyed after all of them.
//
// The names are defined once, in the lists below; a name listed twice does not compile.
// The lists stay defined so that code can walk every name (the tests do).
//==============================================================================

// Keys of the state saved for the host or by the stand-alone app. Names that begin with
// an underscore are stripped from preset files, so none of these ever reaches one.
#define QV_IDENTIFIERS_HOST_STATE(ID) \
    ID (_samplePath) \
    ID (_presetName) \
    ID (_libraryUrl) \
    ID (_libraryCanonicalUrl) \
    ID (_libraryBookmark) \
    ID (_sampleLibraryId) \
    ID (_userVolume) \
    ID (_windowWidth) \
    ID (_windowHeight) \
    ID (_midiInputChannel) \
    ID (_mpeTimbreSensitivity) \
    ID (_mpeTimbreMin) \
    ID (_mpeTimbreMax) \
    ID (_mpePressureSensitivity) \
    ID (_mpePressureMin) \
    ID (_mpePressureMax) \
    ID (_tuningA69Frequency) \
    ID (_tuningSclFile) \
    ID (_tuningKbmFile) \
    ID (_tuningSclContents) \
    ID (_tuningKbmContents) \
    ID (_velocityPreprocessorOutLow) \
    ID (_velocityPreprocessorOutHigh) \
    ID (_velocityPreprocessorDrive) \
    ID (_velocityPreprocessorCompression) \
    ID (_velocityPreprocessorRandom)

// Older spellings of five host-state keys; restoring a state moves their values to the
// underscored keys.
#define QV_IDENTIFIERS_OLD_HOST_STATE(ID) \
    ID (samplePath) \
    ID (presetName) \
    ID (libraryUrl) \
    ID (libraryCanonicalUrl) \
    ID (libraryBookmark)

// The type of the processor's settings tree.
#define QV_IDENTIFIERS_SETTINGS(ID) \
    ID (_userSettings)

// Properties the program puts on model trees while it runs (never saved in preset files):
// element identities and positions, and facts of a zone's sample file.
#define QV_IDENTIFIERS_RUNTIME(ID) \
    ID (_uid) \
    ID (_index) \
    ID (_groupIndex) \
    ID (_fileLength) \
    ID (_fileLoopStart) \
    ID (_fileLoopEnd) \
    ID (_fileSampleRate)

// The preset's root element and the top-level elements beneath it.
#define QV_IDENTIFIERS_TOP_LEVEL(ID) \
    ID (Quorvantelisk) \
    ID (ui) \
    ID (groups) \
    ID (effects) \
    ID (modulators) \
    ID (tags) \
    ID (buses) \
    ID (midi) \
    ID (noteSequences) \
    ID (arpeggiator)

// Attributes of the preset as a whole.
#define QV_IDENTIFIERS_PRESET(ID) \
    ID (limiterStyle) \
    ID (tuningSclFile) \
    ID (tuningKbmFile)

// Attributes of `groups` that apply to the whole instrument.
#define QV_IDENTIFIERS_INSTRUMENT(ID) \
    ID (globalVolume) \
    ID (globalPan) \
    ID (globalTuning) \
    ID (pitchBendRange)

// Group and zone elements, and the group's own attributes.
#define QV_IDENTIFIERS_GROUPS(ID) \
    ID (group) \
    ID (sample) \
    ID (oscillator) \
    ID (groupVolume) \
    ID (groupPan) \
    ID (groupTuning) \
    ID (modVolume)

// Zone attributes; a value may also stand on the zone's group or on `groups`, and the zone
// then inherits it.
#define QV_IDENTIFIERS_ZONES(ID) \
    ID (ampVelTrack) \
    ID (attack) \
    ID (attackCurve) \
    ID (decay) \
    ID (decayCurve) \
    ID (delay) \
    ID (delayUnit) \
    ID (retriggerEnabled) \
    ID (retriggerInterval) \
    ID (retriggerIntervalUnit) \
    ID (end) \
    ID (ampEnvEnabled) \
    ID (glideMode) \
    ID (glideTime) \
    ID (loopDuringRelease) \
    ID (hiNote) \
    ID (hiVel) \
    ID (legatoInterval) \
    ID (loNote) \
    ID (loopCrossfadeMode) \
    ID (loopEnabled) \
    ID (loopCrossfade) \
    ID (loopStart) \
    ID (loopEnd) \
    ID (loVel) \
    ID (path) \
    ID (pan) \
    ID (pitchKeyTrack) \
    ID (tuningIgnoresKeyTrack) \
    ID (playbackMode) \
    ID (sampleMode) \
    ID (grainPosition) \
    ID (grainScan) \
    ID (grainSize) \
    ID (grainDensity) \
    ID (grainPositionScatter) \
    ID (grainPitchScatter) \
    ID (grainIntervals) \
    ID (grainIntervalChance) \
    ID (grainPanScatter) \
    ID (grainReverse) \
    ID (grainWindow) \
    ID (slices) \
    ID (beats) \
    ID (originalTempo) \
    ID (sliceGrid) \
    ID (sliceLoopMode) \
    ID (sliceEnvelope) \
    ID (previousNote) \
    ID (previousNotes) \
    ID (release) \
    ID (releaseCurve) \
    ID (releaseTriggerDecay) \
    ID (rootNote) \
    ID (seqMode) \
    ID (seqLength) \
    ID (seqPosition) \
    ID (silencedByTags) \
    ID (silencingDecay) \
    ID (silencingMode) \
    ID (start) \
    ID (sustain) \
    ID (trigger) \
    ID (tuning) \
    ID (volume)

// Oscillator attributes (the numbered oscillator families follow further down).
#define QV_IDENTIFIERS_OSCILLATORS(ID) \
    ID (waveform) \
    ID (pluckType) \
    ID (wavetableFile) \
    ID (snapshotFile) \
    ID (wavetableFrameSize) \
    ID (wavetablePosition) \
    ID (wavetableFrameInterpolation) \
    ID (numPartials) \
    ID (harmonicTilt) \
    ID (harmonicOddEvenBalance) \
    ID (harmonicNormalization) \
    ID (formantPreset) \
    ID (fmAlgorithm) \
    ID (fmFeedback) \
    ID (fmModulatorAttack) \
    ID (fmModulatorDecay) \
    ID (fmCarrierAttack) \
    ID (fmCarrierDecay) \
    ID (randomPhase)

// Output buses (the zones' numbered output routes follow further down).
#define QV_IDENTIFIERS_BUSES(ID) \
    ID (bus) \
    ID (busVolume)

// Tags.
#define QV_IDENTIFIERS_TAGS(ID) \
    ID (tag) \
    ID (name) \
    ID (enabled) \
    ID (polyphony)

// Effects.
#define QV_IDENTIFIERS_EFFECTS(ID) \
    ID (effect) \
    ID (groupEffects) \
    ID (type) \
    ID (damping) \
    ID (drive) \
    ID (irFile) \
    ID (mix) \
    ID (modDepth) \
    ID (modRate) \
    ID (wetLevel) \
    ID (delayTime) \
    ID (delayTimeFormat) \
    ID (stereoOffset) \
    ID (feedbackCutoff) \
    ID (threshold) \
    ID (feedback) \
    ID (frequency) \
    ID (frequencyFormat) \
    ID (gain) \
    ID (q) \
    ID (resonance) \
    ID (centerFrequency) \
    ID (outputLevel) \
    ID (roomSize) \
    ID (level) \
    ID (shape) \
    ID (driveBoost) \
    ID (highQuality) \
    ID (pitchShift) \
    ID (algorithm) \
    ID (dryWet) \
    ID (bitDepth) \
    ID (sampleRateReduction) \
    ID (ratio) \
    ID (inputGain) \
    ID (outputGain) \
    ID (autoBypass) \
    ID (amount) \
    ID (levelUnit) \
    ID (gainUnit) \
    ID (width)

// Modulators.
#define QV_IDENTIFIERS_MODULATORS(ID) \
    ID (envelope) \
    ID (lfo) \
    ID (random) \
    ID (midiCC) \
    ID (midiVelocity) \
    ID (mpePressure) \
    ID (mpeTimbre) \
    ID (unknown) \
    ID (scope) \
    ID (modAmount) \
    ID (mode) \
    ID (seed) \
    ID (risingSmoothingTime) \
    ID (fallingSmoothingTime) \
    ID (channel) \
    ID (number)

// The MIDI section.
#define QV_IDENTIFIERS_MIDI(ID) \
    ID (cc) \
    ID (note) \
    ID (velocity) \
    ID (eventType) \
    ID (swallowNotes) \
    ID (binding)

// Bindings, including the playback settings of a binding that plays a note sequence.
#define QV_IDENTIFIERS_BINDINGS(ID) \
    ID (position) \
    ID (parameter) \
    ID (translation) \
    ID (translationType) \
    ID (translationOutputMin) \
    ID (translationOutputMax) \
    ID (translationTable) \
    ID (translationValue) \
    ID (translationReversed) \
    ID (factor) \
    ID (modBehavior) \
    ID (bindingIndex) \
    ID (busIndex) \
    ID (colorIndex) \
    ID (controlIndex) \
    ID (effectIndex) \
    ID (groupIndex) \
    ID (identifier) \
    ID (midiElementIndex) \
    ID (modulatorIndex) \
    ID (noteIndex) \
    ID (stateIndex) \
    ID (triggerOnLoad) \
    ID (effectTags) \
    ID (modulatorTags) \
    ID (groupTags) \
    ID (controlTags) \
    ID (sampleTags) \
    ID (oscillatorTags) \
    ID (seqIndex) \
    ID (seqPlayerIdentifier) \
    ID (seqFollowGlobalTempo) \
    ID (seqLoopMode) \
    ID (seqPlaybackRate) \
    ID (seqTranspose) \
    ID (seqTransposeWithRootNote) \
    ID (seqTriggerBehavior) \
    ID (seqTrackMidiInputVelocity)

// Note sequences.
#define QV_IDENTIFIERS_SEQUENCES(ID) \
    ID (sequence) \
    ID (rate) \
    ID (length)

// Arpeggiator settings.
#define QV_IDENTIFIERS_ARPEGGIATOR(ID) \
    ID (arpOrder) \
    ID (arpOctaveRange) \
    ID (arpOctaveMode) \
    ID (arpStepCount) \
    ID (arpGateLength) \
    ID (arpFollowGlobalTempo) \
    ID (arpSyncDivision) \
    ID (arpRateMultiplier) \
    ID (arpOverrideBpm)

// Performance-interface element kinds. `control`, "labeled-knob" and `labeledKnob` are three
// names for the same knob; the hyphenated one cannot be a C++ name and so has its own.
#define QV_IDENTIFIERS_UI_ELEMENTS(ID, ID_TEXT) \
    ID (tab) \
    ID (button) \
    ID (state) \
    ID (image) \
    ID (rectangle) \
    ID (line) \
    ID (multiFrameImage) \
    ID (label) \
    ID (control) \
    ID_TEXT (labeledKnobHyphenated, "labeled-knob") \
    ID (labeledKnob) \
    ID (menu) \
    ID (option) \
    ID (xyPad) \
    ID (oscilloscope) \
    ID (drawbars) \
    ID (keyboard) \
    ID (color)

// Performance-interface attributes.
#define QV_IDENTIFIERS_UI_ATTRIBUTES(ID) \
    ID (height) \
    ID (bgImage) \
    ID (bgColor) \
    ID (disabledOpacity) \
    ID (x) \
    ID (y) \
    ID (x1) \
    ID (y1) \
    ID (x2) \
    ID (y2) \
    ID (text) \
    ID (value) \
    ID (defaultValue) \
    ID (minValue) \
    ID (maxValue) \
    ID (valueType) \
    ID (parameterName) \
    ID (style) \
    ID (tooltip) \
    ID (placeholderText) \
    ID (textSize) \
    ID (textColor) \
    ID (backgroundColor) \
    ID (highlightedTextColor) \
    ID (highlightedBackgroundColor) \
    ID (vAlign) \
    ID (hAlign) \
    ID (orientation) \
    ID (visible) \
    ID (opacity) \
    ID (showLabel) \
    ID (trackForegroundColor) \
    ID (trackBackgroundColor) \
    ID (mouseDragSensitivity) \
    ID (reversed) \
    ID (fillFrom) \
    ID (snapMode) \
    ID (snapStopPoints) \
    ID (defeatSnapWithShift) \
    ID (customSkinImage) \
    ID (customSkinHoverImage) \
    ID (customSkinNumFrames) \
    ID (customSkinImageOrientation) \
    ID (mainImage) \
    ID (hoverImage) \
    ID (clickImage) \
    ID (aspectRatioMode) \
    ID (sourceFormat) \
    ID (frameRate) \
    ID (numFrames) \
    ID (currentFrame) \
    ID (xValue) \
    ID (yValue) \
    ID (borderColor) \
    ID (borderThickness) \
    ID (fillColor) \
    ID (outlineColor) \
    ID (outlineWidth) \
    ID (lineColor) \
    ID (lineThickness) \
    ID (markerFillColor) \
    ID (markerOutlineColor) \
    ID (markerDiameter) \
    ID (numBars) \
    ID (waveColor) \
    ID (showCenterLine) \
    ID (centerNote)

// Keys of the store's JSON replies.
#define QV_IDENTIFIERS_STORE(ID) \
    ID (message) \
    ID (errors) \
    ID (products) \
    ID (id) \
    ID (title) \
    ID (url) \
    ID (price) \
    ID (price_raw) \
    ID (thumbnail) \
    ID (short_description) \
    ID (long_description) \
    ID (long_description_markdown) \
    ID (publisher_name) \
    ID (publisher_id) \
    ID (release_date) \
    ID (version) \
    ID (installation_directory) \
    ID (preserve_archive_hierarchy) \
    ID (sort_order) \
    ID (demo_tracks) \
    ID (for_patrons_only) \
    ID (trial_of_product_id)

// Every name above, once.
#define QV_IDENTIFIER_NAMES(ID, ID_TEXT) \
    QV_IDENTIFIERS_HOST_STATE (ID) \
    QV_IDENTIFIERS_OLD_HOST_STATE (ID) \
    QV_IDENTIFIERS_SETTINGS (ID) \
    QV_IDENTIFIERS_RUNTIME (ID) \
    QV_IDENTIFIERS_TOP_LEVEL (ID) \
    QV_IDENTIFIERS_PRESET (ID) \
    QV_IDENTIFIERS_INSTRUMENT (ID) \
    QV_IDENTIFIERS_GROUPS (ID) \
    QV_IDENTIFIERS_ZONES (ID) \
    QV_IDENTIFIERS_OSCILLATORS (ID) \
    QV_IDENTIFIERS_BUSES (ID) \
    QV_IDENTIFIERS_TAGS (ID) \
    QV_IDENTIFIERS_EFFECTS (ID) \
    QV_IDENTIFIERS_MODULATORS (ID) \
    QV_IDENTIFIERS_MIDI (ID) \
    QV_IDENTIFIERS_BINDINGS (ID) \
    QV_IDENTIFIERS_SEQUENCES (ID) \
    QV_IDENTIFIERS_ARPEGGIATOR (ID) \
    QV_IDENTIFIERS_UI_ELEMENTS (ID, ID_TEXT) \
    QV_IDENTIFIERS_UI_ATTRIBUTES (ID) \
    QV_IDENTIFIERS_STORE (ID)

//==============================================================================
// Number lists for the families below: F (n, ...) for each n.
#define QV_IDENTIFIERS_NUMBERS_1_TO_3(F, ...) \
    F (1, __VA_ARGS__) F (2, __VA_ARGS__) F (3, __VA_ARGS__)
#define QV_IDENTIFIERS_NUMBERS_1_TO_4(F, ...) \
    F (1, __VA_ARGS__) F (2, __VA_ARGS__) F (3, __VA_ARGS__) F (4, __VA_ARGS__)
#define QV_IDENTIFIERS_NUMBERS_1_TO_6(F, ...) \
    F (1, __VA_ARGS__) F (2, __VA_ARGS__) F (3, __VA_ARGS__) F (4, __VA_ARGS__) F (5, __VA_ARGS__) F (6, __VA_ARGS__)
#define QV_IDENTIFIERS_NUMBERS_1_TO_8(F, ...) \
    F (1, __VA_ARGS__) F (2, __VA_ARGS__) F (3, __VA_ARGS__) F (4, __VA_ARGS__) F (5, __VA_ARGS__) F (6, __VA_ARGS__) F (7, __VA_ARGS__) F (8, __VA_ARGS__)
#define QV_IDENTIFIERS_NUMBERS_1_TO_64(F, ...) \
    F (1, __VA_ARGS__) F (2, __VA_ARGS__) F (3, __VA_ARGS__) F (4, __VA_ARGS__) F (5, __VA_ARGS__) F (6, __VA_ARGS__) F (7, __VA_ARGS__) F (8, __VA_ARGS__) \
    F (9, __VA_ARGS__) F (10, __VA_ARGS__) F (11, __VA_ARGS__) F (12, __VA_ARGS__) F (13, __VA_ARGS__) F (14, __VA_ARGS__) F (15, __VA_ARGS__) F (16, __VA_ARGS__) \
    F (17, __VA_ARGS__) F (18, __VA_ARGS__) F (19, __VA_ARGS__) F (20, __VA_ARGS__) F (21, __VA_ARGS__) F (22, __VA_ARGS__) F (23, __VA_ARGS__) F (24, __VA_ARGS__) \
    F (25, __VA_ARGS__) F (26, __VA_ARGS__) F (27, __VA_ARGS__) F (28, __VA_ARGS__) F (29, __VA_ARGS__) F (30, __VA_ARGS__) F (31, __VA_ARGS__) F (32, __VA_ARGS__) \
    F (33, __VA_ARGS__) F (34, __VA_ARGS__) F (35, __VA_ARGS__) F (36, __VA_ARGS__) F (37, __VA_ARGS__) F (38, __VA_ARGS__) F (39, __VA_ARGS__) F (40, __VA_ARGS__) \
    F (41, __VA_ARGS__) F (42, __VA_ARGS__) F (43, __VA_ARGS__) F (44, __VA_ARGS__) F (45, __VA_ARGS__) F (46, __VA_ARGS__) F (47, __VA_ARGS__) F (48, __VA_ARGS__) \
    F (49, __VA_ARGS__) F (50, __VA_ARGS__) F (51, __VA_ARGS__) F (52, __VA_ARGS__) F (53, __VA_ARGS__) F (54, __VA_ARGS__) F (55, __VA_ARGS__) F (56, __VA_ARGS__) \
    F (57, __VA_ARGS__) F (58, __VA_ARGS__) F (59, __VA_ARGS__) F (60, __VA_ARGS__) F (61, __VA_ARGS__) F (62, __VA_ARGS__) F (63, __VA_ARGS__) F (64, __VA_ARGS__)
#define QV_IDENTIFIERS_NUMBERS_0_TO_127(F, ...) \
    F (0, __VA_ARGS__) F (1, __VA_ARGS__) F (2, __VA_ARGS__) F (3, __VA_ARGS__) F (4, __VA_ARGS__) F (5, __VA_ARGS__) F (6, __VA_ARGS__) F (7, __VA_ARGS__) \
    F (8, __VA_ARGS__) F (9, __VA_ARGS__) F (10, __VA_ARGS__) F (11, __VA_ARGS__) F (12, __VA_ARGS__) F (13, __VA_ARGS__) F (14, __VA_ARGS__) F (15, __VA_ARGS__) \
    F (16, __VA_ARGS__) F (17, __VA_ARGS__) F (18, __VA_ARGS__) F (19, __VA_ARGS__) F (20, __VA_ARGS__) F (21, __VA_ARGS__) F (22, __VA_ARGS__) F (23, __VA_ARGS__) \
    F (24, __VA_ARGS__) F (25, __VA_ARGS__) F (26, __VA_ARGS__) F (27, __VA_ARGS__) F (28, __VA_ARGS__) F (29, __VA_ARGS__) F (30, __VA_ARGS__) F (31, __VA_ARGS__) \
    F (32, __VA_ARGS__) F (33, __VA_ARGS__) F (34, __VA_ARGS__) F (35, __VA_ARGS__) F (36, __VA_ARGS__) F (37, __VA_ARGS__) F (38, __VA_ARGS__) F (39, __VA_ARGS__) \
    F (40, __VA_ARGS__) F (41, __VA_ARGS__) F (42, __VA_ARGS__) F (43, __VA_ARGS__) F (44, __VA_ARGS__) F (45, __VA_ARGS__) F (46, __VA_ARGS__) F (47, __VA_ARGS__) \
    F (48, __VA_ARGS__) F (49, __VA_ARGS__) F (50, __VA_ARGS__) F (51, __VA_ARGS__) F (52, __VA_ARGS__) F (53, __VA_ARGS__) F (54, __VA_ARGS__) F (55, __VA_ARGS__) \
    F (56, __VA_ARGS__) F (57, __VA_ARGS__) F (58, __VA_ARGS__) F (59, __VA_ARGS__) F (60, __VA_ARGS__) F (61, __VA_ARGS__) F (62, __VA_ARGS__) F (63, __VA_ARGS__) \
    F (64, __VA_ARGS__) F (65, __VA_ARGS__) F (66, __VA_ARGS__) F (67, __VA_ARGS__) F (68, __VA_ARGS__) F (69, __VA_ARGS__) F (70, __VA_ARGS__) F (71, __VA_ARGS__) \
    F (72, __VA_ARGS__) F (73, __VA_ARGS__) F (74, __VA_ARGS__) F (75, __VA_ARGS__) F (76, __VA_ARGS__) F (77, __VA_ARGS__) F (78, __VA_ARGS__) F (79, __VA_ARGS__) \
    F (80, __VA_ARGS__) F (81, __VA_ARGS__) F (82, __VA_ARGS__) F (83, __VA_ARGS__) F (84, __VA_ARGS__) F (85, __VA_ARGS__) F (86, __VA_ARGS__) F (87, __VA_ARGS__) \
    F (88, __VA_ARGS__) F (89, __VA_ARGS__) F (90, __VA_ARGS__) F (91, __VA_ARGS__) F (92, __VA_ARGS__) F (93, __VA_ARGS__) F (94, __VA_ARGS__) F (95, __VA_ARGS__) \
    F (96, __VA_ARGS__) F (97, __VA_ARGS__) F (98, __VA_ARGS__) F (99, __VA_ARGS__) F (100, __VA_ARGS__) F (101, __VA_ARGS__) F (102, __VA_ARGS__) F (103, __VA_ARGS__) \
    F (104, __VA_ARGS__) F (105, __VA_ARGS__) F (106, __VA_ARGS__) F (107, __VA_ARGS__) F (108, __VA_ARGS__) F (109, __VA_ARGS__) F (110, __VA_ARGS__) F (111, __VA_ARGS__) \
    F (112, __VA_ARGS__) F (113, __VA_ARGS__) F (114, __VA_ARGS__) F (115, __VA_ARGS__) F (116, __VA_ARGS__) F (117, __VA_ARGS__) F (118, __VA_ARGS__) F (119, __VA_ARGS__) \
    F (120, __VA_ARGS__) F (121, __VA_ARGS__) F (122, __VA_ARGS__) F (123, __VA_ARGS__) F (124, __VA_ARGS__) F (125, __VA_ARGS__) F (126, __VA_ARGS__) F (127, __VA_ARGS__)

//==============================================================================
// Numbered families. Each member is a named constant (QVIdentifiers::loCC7) and also a slot
// of an array that the table fills by rule, so a family can be looked up by number too
// (QVIdentifiers::loCC (7)). Numbers are written in decimal without leading zeros.
//
// QV_IDENTIFIER_FAMILY_MEMBERS (MEMBER) calls MEMBER (name, slot) for every member, where
// slot is the member's place in the table, e.g. MEMBER (fmOp3EgRate2, fmOpEgRate[3 - 1][2 - 1]).

// MEMBER (prefix<n>suffix, array[n - first])
#define QV_IDENTIFIERS_FAMILY_MEMBER(n, MEMBER, prefix, suffix, array, first) \
    MEMBER (prefix##n##suffix, array[n - first])

// The settings of one FM operator, fmOp<k><parameter> for k = 1 to 6.
#define QV_IDENTIFIERS_FM_OPERATOR_PARAMETERS(F, ...) \
    F (Ratio, __VA_ARGS__) \
    F (Mode, __VA_ARGS__) \
    F (FixedFreq, __VA_ARGS__) \
    F (Level, __VA_ARGS__) \
    F (Feedback, __VA_ARGS__) \
    F (Detune, __VA_ARGS__) \
    F (VelocitySensitivity, __VA_ARGS__) \
    F (Attack, __VA_ARGS__) \
    F (Decay, __VA_ARGS__) \
    F (Sustain, __VA_ARGS__) \
    F (Release, __VA_ARGS__) \
    F (EgType, __VA_ARGS__)

#define QV_IDENTIFIERS_FM_OPERATOR_FAMILY(parameter, MEMBER) \
    QV_IDENTIFIERS_NUMBERS_1_TO_6 (QV_IDENTIFIERS_FAMILY_MEMBER, MEMBER, fmOp, parameter, fmOp##parameter, 1)

// The four rates and four levels of an FM operator's envelope, fmOp<k>EgRate<m> / fmOp<k>EgLevel<m>.
#define QV_IDENTIFIERS_FM_ENVELOPE_MEMBER(m, MEMBER, k, stage) \
    MEMBER (fmOp##k##Eg##stage##m, fmOpEg##stage[k - 1][m - 1])

#define QV_IDENTIFIERS_FM_ENVELOPE_OPERATOR(k, MEMBER, stage) \
    QV_IDENTIFIERS_NUMBERS_1_TO_4 (QV_IDENTIFIERS_FM_ENVELOPE_MEMBER, MEMBER, k, stage)

#define QV_IDENTIFIER_FAMILY_MEMBERS(MEMBER) \
    QV_IDENTIFIERS_NUMBERS_0_TO_127 (QV_IDENTIFIERS_FAMILY_MEMBER, MEMBER, loCC, , loCC, 0) \
    QV_IDENTIFIERS_NUMBERS_0_TO_127 (QV_IDENTIFIERS_FAMILY_MEMBER, MEMBER, hiCC, , hiCC, 0) \
    QV_IDENTIFIERS_NUMBERS_0_TO_127 (QV_IDENTIFIERS_FAMILY_MEMBER, MEMBER, onLoCC, , onLoCC, 0) \
    QV_IDENTIFIERS_NUMBERS_0_TO_127 (QV_IDENTIFIERS_FAMILY_MEMBER, MEMBER, onHiCC, , onHiCC, 0) \
    QV_IDENTIFIERS_NUMBERS_1_TO_64 (QV_IDENTIFIERS_FAMILY_MEMBER, MEMBER, harmonicPartial, Level, harmonicPartialLevel, 1) \
    QV_IDENTIFIERS_NUMBERS_1_TO_3 (QV_IDENTIFIERS_FAMILY_MEMBER, MEMBER, formant, Freq, formantFreq, 1) \
    QV_IDENTIFIERS_NUMBERS_1_TO_3 (QV_IDENTIFIERS_FAMILY_MEMBER, MEMBER, formant, Bw, formantBw, 1) \
    QV_IDENTIFIERS_FM_OPERATOR_PARAMETERS (QV_IDENTIFIERS_FM_OPERATOR_FAMILY, MEMBER) \
    QV_IDENTIFIERS_NUMBERS_1_TO_6 (QV_IDENTIFIERS_FM_ENVELOPE_OPERATOR, MEMBER, Rate) \
    QV_IDENTIFIERS_NUMBERS_1_TO_6 (QV_IDENTIFIERS_FM_ENVELOPE_OPERATOR, MEMBER, Level) \
    QV_IDENTIFIERS_NUMBERS_1_TO_8 (QV_IDENTIFIERS_FAMILY_MEMBER, MEMBER, output, Target, outputTarget, 1) \
    QV_IDENTIFIERS_NUMBERS_1_TO_8 (QV_IDENTIFIERS_FAMILY_MEMBER, MEMBER, output, Volume, outputVolume, 1)

//==============================================================================
namespace QVIdentifiers
{
    // Sizes of the numbered families.
    constexpr int numControllers      = 128;   // loCC, hiCC, onLoCC, onHiCC: 0 to 127
    constexpr int numHarmonicPartials = 64;    // harmonicPartial<n>Level: 1 to 64
    constexpr int numFormants         = 3;     // formant<n>Freq, formant<n>Bw: 1 to 3
    constexpr int numFmOperators      = 6;     // fmOp<k>...: 1 to 6
    constexpr int numFmEnvelopeStages = 4;     // fmOp<k>EgRate<m>, fmOp<k>EgLevel<m>: 1 to 4
    constexpr int numOutputs          = 8;     // output<n>Target, output<n>Volume: 1 to 8

    namespace detail
    {
        // The one object that owns every identifier; see QVIdentifiers.cpp.
        struct Table
        {
            Table();

           #define QV_IDENTIFIERS_TABLE_MEMBER(name)             juce::Identifier name { #name };
           #define QV_IDENTIFIERS_TABLE_MEMBER_TEXT(name, text)  juce::Identifier name { text };
            QV_IDENTIFIER_NAMES (QV_IDENTIFIERS_TABLE_MEMBER, QV_IDENTIFIERS_TABLE_MEMBER_TEXT)
           #undef QV_IDENTIFIERS_TABLE_MEMBER
           #undef QV_IDENTIFIERS_TABLE_MEMBER_TEXT

            juce::Identifier loCC[numControllers], hiCC[numControllers], onLoCC[numControllers], onHiCC[numControllers];
            juce::Identifier harmonicPartialLevel[numHarmonicPartials];
            juce::Identifier formantFreq[numFormants], formantBw[numFormants];

           #define QV_IDENTIFIERS_TABLE_FM_ARRAY(parameter, ...)  juce::Identifier fmOp##parameter[numFmOperators];
            QV_IDENTIFIERS_FM_OPERATOR_PARAMETERS (QV_IDENTIFIERS_TABLE_FM_ARRAY, )
           #undef QV_IDENTIFIERS_TABLE_FM_ARRAY

            juce::Identifier fmOpEgRate[numFmOperators][numFmEnvelopeStages];
            juce::Identifier fmOpEgLevel[numFmOperators][numFmEnvelopeStages];
            juce::Identifier outputTarget[numOutputs], outputVolume[numOutputs];

            // What a family lookup answers for a number outside the family: a null identifier.
            juce::Identifier nullIdentifier;

            juce::StringArray syncDivisionNames;

            JUCE_DECLARE_NON_COPYABLE (Table)
        };

        extern const Table table;
        extern const juce::dsp::LookupTableTransform<float> tanhTableStorage;
        extern const juce::dsp::LookupTableTransform<float> fastTanhTableStorage;
        extern const juce::dsp::LookupTableTransform<float> atanhTableStorage;

        template <std::size_t size>
        const juce::Identifier& familyMember (const juce::Identifier (&family)[size], int slot) noexcept
        {
            return juce::isPositiveAndBelow (slot, (int) size) ? family[(std::size_t) slot] : table.nullIdentifier;
        }
    }

    //==============================================================================
    // The named constants.
   #define QV_IDENTIFIERS_CONSTANT(name)             inline constexpr const juce::Identifier& name = detail::table.name;
   #define QV_IDENTIFIERS_CONSTANT_TEXT(name, text)  QV_IDENTIFIERS_CONSTANT (name)
   #define QV_IDENTIFIERS_FAMILY_CONSTANT(name, slot) inline constexpr const juce::Identifier& name = detail::table.slot;
    QV_IDENTIFIER_NAMES (QV_IDENTIFIERS_CONSTANT, QV_IDENTIFIERS_CONSTANT_TEXT)
    QV_IDENTIFIER_FAMILY_MEMBERS (QV_IDENTIFIERS_FAMILY_CONSTANT)
   #undef QV_IDENTIFIERS_CONSTANT
   #undef QV_IDENTIFIERS_CONSTANT_TEXT
   #undef QV_IDENTIFIERS_FAMILY_CONSTANT

    //==============================================================================
    // Family members by number. A number outside the family gives a null identifier
    // (isNull() is true), so code that parses numbers out of attribute names can check it.
    inline const juce::Identifier& loCC (int n) noexcept                 { return detail::familyMember (detail::table.loCC, n); }
    inline const juce::Identifier& hiCC (int n) noexcept                 { return detail::familyMember (detail::table.hiCC, n); }
    inline const juce::Identifier& onLoCC (int n) noexcept               { return detail::familyMember (detail::table.onLoCC, n); }
    inline const juce::Identifier& onHiCC (int n) noexcept               { return detail::familyMember (detail::table.onHiCC, n); }
    inline const juce::Identifier& harmonicPartialLevel (int n) noexcept { return detail::familyMember (detail::table.harmonicPartialLevel, n - 1); }
    inline const juce::Identifier& formantFreq (int n) noexcept          { return detail::familyMember (detail::table.formantFreq, n - 1); }
    inline const juce::Identifier& formantBw (int n) noexcept            { return detail::familyMember (detail::table.formantBw, n - 1); }
    inline const juce::Identifier& outputTarget (int n) noexcept         { return detail::familyMember (detail::table.outputTarget, n - 1); }
    inline const juce::Identifier& outputVolume (int n) noexcept         { return detail::familyMember (detail::table.outputVolume, n - 1); }

    // fmOpRatio (k) ... fmOpEgType (k), for operator k = 1 to 6.
   #define QV_IDENTIFIERS_FM_LOOKUP(parameter, ...) \
    inline const juce::Identifier& fmOp##parameter (int k) noexcept { return detail::familyMember (detail::table.fmOp##parameter, k - 1); }
    QV_IDENTIFIERS_FM_OPERATOR_PARAMETERS (QV_IDENTIFIERS_FM_LOOKUP, )
   #undef QV_IDENTIFIERS_FM_LOOKUP

    // fmOp<k>EgRate<m> and fmOp<k>EgLevel<m>, for operator k = 1 to 6 and stage m = 1 to 4.
    inline const juce::Identifier& fmOpEgRate (int k, int m) noexcept
    {
        return juce::isPositiveAndBelow (k - 1, numFmOperators) ? detail::familyMember (detail::table.fmOpEgRate[k - 1], m - 1)
                                                                 : detail::table.nullIdentifier;
    }

    inline const juce::Identifier& fmOpEgLevel (int k, int m) noexcept
    {
        return juce::isPositiveAndBelow (k - 1, numFmOperators) ? detail::familyMember (detail::table.fmOpEgLevel[k - 1], m - 1)
                                                                 : detail::table.nullIdentifier;
    }

    //==============================================================================
    // A rational approximation of tanh: odd, 0 at 0, approaching ±1, within 0.01 of tanh.
    // The sum 1 + |x| + x² is formed in single precision, the rest in double precision.
    inline float fastTanh (float input) noexcept
    {
        const float magnitude = input < 0.0f ? -input : input;
        const float lowTerms = 1.0f + magnitude + input * input;
        const double m = (double) magnitude;
        const double denominator = (double) lowTerms + 0.66422417311781 * m * m * m + 0.36483285408241 * m * m * m * m;
        const double sign = input < 0.0f ? -1.0 : 1.0;
        return (float) (sign * (1.0 - 1.0 / denominator));
    }

    // tanh and fastTanh over [-20, 20] and atanh over [0.001, 0.999], 1,024 points each;
    // inputs outside the range are clamped into it. Calling them needs <juce_dsp/juce_dsp.h>.
    inline constexpr const juce::dsp::LookupTableTransform<float>& tanhTable     = detail::tanhTableStorage;
    inline constexpr const juce::dsp::LookupTableTransform<float>& fastTanhTable = detail::fastTanhTableStorage;
    inline constexpr const juce::dsp::LookupTableTransform<float>& atanhTable    = detail::atanhTableStorage;

    // A copy of QVTempoManager::getSyncDivisionNames(): the 25 tempo-sync division names.
    inline constexpr const juce::StringArray& syncDivisionNames = detail::table.syncDivisionNames;
}
