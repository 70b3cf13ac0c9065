/*
 * Turns the text of a scale and of a keyboard mapping into a table of pitches, one per note. Both
 * parsers split the text into numbered lines, skip those starting with '!' and read the first
 * token of each value line; a value they cannot use throws a TuningError naming its line. The
 * Tuning constructor gives keys a scale degree through the mapping, turns degrees into cents,
 * fills the gaps and shifts the whole so that the reference key gets its frequency. The note
 * queries then only read the finished tables at a clamped index.
 */
#include "engine/processor/QVScalaTuning.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>

namespace Tunings
{
namespace
{
    struct Line
    {
        std::string text;   // without its line ending
        int number = 0;     // 1-based
    };

    // Splits on line feeds; a carriage return before one is dropped, and so is a UTF-8
    // byte-order mark at the very start. A final line feed ends the last line.
    std::vector<Line> splitLines (const std::string& text)
    {
        std::vector<Line> lines;
        // Left in, the mark would stand before a leading '!' and turn that comment into the
        // description.
        std::string::size_type start = text.compare (0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        int number = 1;

        while (start < text.size())
        {
            auto end = text.find ('\n', start);

            if (end == std::string::npos)
                end = text.size();

            auto line = text.substr (start, end - start);

            if (! line.empty() && line.back() == '\r')
                line.pop_back();

            lines.push_back ({ std::move (line), number++ });
            start = end + 1;
        }

        return lines;
    }

    // An explicit list, independent of the locale and defined for the negative char values that
    // UTF-8 bytes can have, unlike std::isspace. The line feed is missing because splitLines has
    // consumed it.
    bool isBlank (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
    }

    std::string trim (const std::string& s)
    {
        std::string::size_type begin = 0, end = s.size();

        while (begin < end && isBlank (s[begin]))
            ++begin;

        while (end > begin && isBlank (s[end - 1]))
            --end;

        return s.substr (begin, end - begin);
    }

    bool isComment (const std::string& trimmed) noexcept
    {
        return ! trimmed.empty() && trimmed.front() == '!';
    }

    // The value at the start of a trimmed line: everything up to the first blank.
    std::string firstToken (const std::string& trimmed)
    {
        std::string::size_type end = 0;

        while (end < trimmed.size() && ! isBlank (trimmed[end]))
            ++end;

        return trimmed.substr (0, end);
    }

    // Whole-token conversions that ignore the locale.
    template <typename Integer>
    bool parseInteger (const std::string& token, Integer& result)
    {
        auto begin = token.data();
        const auto end = token.data() + token.size();

        // std::from_chars accepts a leading minus but no plus, so the plus is stepped over here; a
        // lone '+' then leaves nothing and is refused.
        if (begin != end && *begin == '+')
            ++begin;

        if (begin == end)
            return false;

        const auto [ptr, ec] = std::from_chars (begin, end, result);
        // Both tests matter: ec reports a number too large for the type, and ptr short of end
        // reports trailing characters, as in '12a'.
        return ec == std::errc() && ptr == end;
    }

    bool parseDouble (const std::string& token, double& result)
    {
        auto begin = token.data();
        const auto end = token.data() + token.size();

        if (begin != end && *begin == '+')
            ++begin;

        if (begin == end)
            return false;

        const auto [ptr, ec] = std::from_chars (begin, end, result);
        // std::from_chars also reads 'inf' and 'nan', which isfinite refuses.
        return ec == std::errc() && ptr == end && std::isfinite (result);
    }

    std::string quoted (const std::string& text)
    {
        constexpr std::string::size_type maximumShown = 40;

        if (text.size() <= maximumShown)
            return "'" + text + "'";

        return "'" + text.substr (0, maximumShown) + "...'";
    }

    [[noreturn]] void fail (const std::string& message)
    {
        throw TuningError (message);
    }

    // Used where the message quotes the input: withoutContent says the same with that text left
    // out.
    [[noreturn]] void fail (const std::string& message, const std::string& withoutContent)
    {
        throw TuningError (message, withoutContent);
    }

    Tone parseTone (const std::string& token, int lineNumber)
    {
        Tone tone;
        tone.text = token;
        tone.lineNumber = lineNumber;

        const auto line = "Line " + std::to_string (lineNumber) + " of the scale: ";
        const auto where = line + quoted (token);

        // The decimal point alone decides the kind: '100.0' is 100 cents, while '100' is the ratio
        // 100/1, about 7972.6 cents.
        if (token.find ('.') != std::string::npos)
        {
            tone.type = Tone::cents;

            if (! parseDouble (token, tone.centsValue))
                fail (where + " is not a number of cents.", line + "a tone is not a number of cents.");

            return tone;
        }

        tone.type = Tone::ratio;
        const auto slash = token.find ('/');
        const auto numeratorText = token.substr (0, slash);
        // Without a slash, substr up to npos has taken the whole token as the numerator, so '2'
        // means 2/1. '3/' leaves an empty denominator, which parseInteger refuses.
        const auto denominatorText = slash == std::string::npos ? std::string ("1") : token.substr (slash + 1);

        if (! parseInteger (numeratorText, tone.numerator) || ! parseInteger (denominatorText, tone.denominator))
            fail (where + " is neither a number of cents (with a decimal point) nor a ratio of whole numbers.",
                  line + "a tone is neither a number of cents (with a decimal point) nor a ratio of whole numbers.");

        if (tone.numerator <= 0 || tone.denominator <= 0)
            fail (where + " is not a ratio of two positive numbers.", line + "a tone is not a ratio of two positive numbers.");

        // For 3/2 this is 1200 x (1.58496 - 1), about 701.955 cents. A ratio below 1 gives a
        // negative value, -1200 for 1/2.
        tone.centsValue = (double) (1200.0L * (std::log2 ((long double) tone.numerator)
                                               - std::log2 ((long double) tone.denominator)));
        return tone;
    }

    int parseMappingInteger (const Line& line, const std::string& token, const char* what, int low, int high)
    {
        // Read as long long so that a number beyond int still meets the range test; the cast at
        // the end then cannot lose anything, the limits being ints.
        long long value = 0;

        if (! parseInteger (token, value) || value < low || value > high)
        {
            const auto range = " is not a whole number from " + std::to_string (low) + " to " + std::to_string (high) + ".";
            const auto where = "Line " + std::to_string (line.number) + " of the keyboard mapping: the " + std::string (what);
            fail (where + " " + quoted (token) + range, where + range);
        }

        return (int) value;
    }

    // Rounds towards minus infinity where / rounds towards zero: -1 over 12 gives -1, not 0. For a
    // positive b, a - q * b therefore lies in 0 to b - 1, which the Tuning constructor needs for
    // its indices when a key or a degree is below the middle.
    long long floorDivide (long long a, long long b) noexcept
    {
        auto q = a / b;

        if ((a % b != 0) && ((a < 0) != (b < 0)))
            --q;

        return q;
    }

    std::string readAll (std::istream& input)
    {
        return std::string (std::istreambuf_iterator<char> (input), std::istreambuf_iterator<char>());
    }

    const char* const standardMappingText =
        "! The standard mapping: one scale degree per key, degree 0 on key 60\n"
        "0\n0\n127\n60\n60\n261.625565300598634\n0\n";
}

//==============================================================================
Scale parseSCLData (const std::string& text)
{
    if (text.find_first_not_of (" \t\r\n\v\f") == std::string::npos)
        fail ("The scale is empty.");

    Scale scale;
    scale.rawText = text;

    // The meaning of a line depends on what came before it: first the description, then the number
    // of tones, then the tones themselves. Comment lines never advance the state.
    enum class Expecting { description, count, tones } expecting = Expecting::description;

    for (const auto& line : splitLines (text))
    {
        const auto trimmed = trim (line.text);

        if (isComment (trimmed))
            continue;

        // This stands before the blank-line test because an empty description is allowed: the
        // first line that is not a comment counts, even a blank one.
        if (expecting == Expecting::description)
        {
            scale.description = trimmed;
            expecting = Expecting::count;
            continue;
        }

        if (trimmed.empty())
            continue;

        const auto token = firstToken (trimmed);

        if (expecting == Expecting::count)
        {
            long long count = 0;

            if (! parseInteger (token, count))
                fail ("Line " + std::to_string (line.number) + " of the scale: " + quoted (token)
                      + " is not the number of tones.",
                      "Line " + std::to_string (line.number) + " of the scale is not the number of tones.");

            if (count < 1 || count > std::numeric_limits<int>::max())
                fail ("Line " + std::to_string (line.number) + " of the scale: a scale needs at least one tone, not "
                      + token + ".",
                      "Line " + std::to_string (line.number) + " of the scale: a scale needs at least one tone.");

            scale.count = (int) count;
            expecting = Expecting::tones;
            continue;
        }

        if ((int) scale.tones.size() == scale.count)
            fail ("Line " + std::to_string (line.number) + " of the scale: " + quoted (token) + " is one tone more than the "
                  + std::to_string (scale.count) + " the scale declares.",
                  "Line " + std::to_string (line.number) + " of the scale is one tone more than the "
                  + std::to_string (scale.count) + " the scale declares.");

        scale.tones.push_back (parseTone (token, line.number));
    }

    if (expecting == Expecting::description)
        fail ("The scale has only comments: its description line is missing.");

    if (expecting == Expecting::count)
        fail ("The scale has no line giving its number of tones.");

    if ((int) scale.tones.size() < scale.count)
        fail ("The scale declares " + std::to_string (scale.count) + " tones but lists only "
              + std::to_string (scale.tones.size()) + ".");

    return scale;
}

Scale readSCLStream (std::istream& input)
{
    return parseSCLData (readAll (input));
}

//==============================================================================
KeyboardMapping::KeyboardMapping()
    : rawText (standardMappingText)
{
}

// Collects the values first and gives them their meaning by position afterwards: the first seven
// are the settings in the order of headerNames, the rest are the pattern's entries. Unlike in a
// scale, a blank line never counts.
KeyboardMapping parseKBMData (const std::string& text)
{
    static const char* const headerNames[] = { "pattern size", "first key", "last key", "middle key",
                                               "reference key", "reference frequency", "formal octave degree" };
    constexpr int numHeaderLines = 7;

    if (text.find_first_not_of (" \t\r\n\v\f") == std::string::npos)
        fail ("The keyboard mapping is empty.");

    std::vector<std::pair<Line, std::string>> values;   // each line's value, comments and blanks left out

    for (auto& line : splitLines (text))
    {
        const auto trimmed = trim (line.text);

        if (trimmed.empty() || isComment (trimmed))
            continue;

        auto token = firstToken (trimmed);
        values.emplace_back (std::move (line), std::move (token));
    }

    if ((int) values.size() < numHeaderLines)
        fail ("The keyboard mapping ends after " + std::to_string (values.size()) + " of its "
              + std::to_string (numHeaderLines) + " settings: the " + headerNames[values.size()] + " is missing.");

    KeyboardMapping mapping;
    mapping.rawText = text;

    const auto integerAt = [&values] (int index, int low, int high)
    {
        return parseMappingInteger (values[(size_t) index].first, values[(size_t) index].second,
                                    headerNames[index], low, high);
    };

    mapping.count = integerAt (0, 0, std::numeric_limits<int>::max());
    mapping.firstMidi = integerAt (1, 0, 127);
    mapping.lastMidi = integerAt (2, 0, 127);
    mapping.middleNote = integerAt (3, 0, 127);
    mapping.tuningConstantNote = integerAt (4, 0, 127);

    {
        const auto& [line, token] = values[5];

        if (! parseDouble (token, mapping.tuningFrequency) || mapping.tuningFrequency <= 0.0)
            fail ("Line " + std::to_string (line.number) + " of the keyboard mapping: the reference frequency "
                  + quoted (token) + " is not a positive number of Hz.",
                  "Line " + std::to_string (line.number) + " of the keyboard mapping: the reference frequency "
                  "is not a positive number of Hz.");
    }

    mapping.octaveDegrees = integerAt (6, 0, std::numeric_limits<int>::max());

    const auto numEntries = values.size() - (size_t) numHeaderLines;

    // A pattern size of 12 needs exactly 12 entries, unmapped keys written out as 'x'; with size 0
    // there must be none.
    if (numEntries != (size_t) mapping.count)
        fail ("The keyboard mapping's pattern has " + std::to_string (mapping.count) + " keys but "
              + std::to_string (numEntries) + (numEntries == 1 ? " entry follows." : " entries follow."));

    for (auto i = (size_t) numHeaderLines; i < values.size(); ++i)
    {
        const auto& [line, token] = values[i];

        if (token == "x" || token == "X")
        {
            mapping.keys.push_back (-1);
            continue;
        }

        // A degree may exceed the size of the scale: 14 in a scale of 12 is later read as degree 2
        // one period up.
        long long degree = 0;

        if (! parseInteger (token, degree) || degree < 0 || degree > std::numeric_limits<int>::max())
            fail ("Line " + std::to_string (line.number) + " of the keyboard mapping: " + quoted (token)
                  + " is neither a scale degree nor 'x' for an unmapped key.",
                  "Line " + std::to_string (line.number) + " of the keyboard mapping is neither a scale degree nor 'x' "
                  "for an unmapped key.");

        mapping.keys.push_back ((int) degree);
    }

    return mapping;
}

KeyboardMapping readKBMStream (std::istream& input)
{
    return parseKBMData (readAll (input));
}

// Builds the scale as text and parses it, so that rawText and the line numbers are filled in as
// for a loaded scale. The '.0' marks 100.0 to 1100.0 as cents; the twelfth tone is the ratio 2/1.
Scale evenTemperament12NoteScale()
{
    std::ostringstream text;
    text << "! Twelve-tone equal temperament\n12 equal steps to the octave\n12\n";

    for (int step = 1; step < 12; ++step)
        text << step * 100 << ".0\n";

    text << "2/1\n";
    return parseSCLData (text.str());
}

//==============================================================================
Tuning::Tuning()
    : Tuning (evenTemperament12NoteScale(), KeyboardMapping())
{
}

// Works in cents first, relative to degree 0, and only at the end ties them to the reference
// frequency. Whatever is refused throws, so a constructed Tuning has both tables filled for all
// numNotes entries.
Tuning::Tuning (const Scale& scaleToUse, const KeyboardMapping& mappingToUse)
    : scale (scaleToUse), keyboardMapping (mappingToUse)
{
    // Checked here too because a Scale or a KeyboardMapping need not come from the parsers; the
    // lambdas below index tones and keys relying on these sizes.
    if (scale.count < 1 || (int) scale.tones.size() != scale.count)
        fail ("The scale has no tones to tune with.");

    if (keyboardMapping.count < 0 || (int) keyboardMapping.keys.size() != keyboardMapping.count)
        fail ("The keyboard mapping's pattern size does not match its entries.");

    if (! (keyboardMapping.tuningFrequency > 0.0) || ! std::isfinite (keyboardMapping.tuningFrequency))
        fail ("The keyboard mapping's reference frequency is not a positive number of Hz.");

    const long long scaleSize = scale.count;
    // The last tone is the interval after which the scale repeats, 1200 cents for 2/1; it need not
    // be an octave.
    const auto period = scale.tones.back().centsValue;
    const long long degreesPerPattern = keyboardMapping.octaveDegrees > 0 ? keyboardMapping.octaveDegrees : scaleSize;

    // Degree 0 is not listed in the tones, hence step - 1. In twelve equal steps degree -1 has
    // octaves -1 and step 11: -1200 + 1100 = -100 cents.
    const auto centsOfDegree = [&] (long long degree)
    {
        const auto octaves = floorDivide (degree, scaleSize);
        const auto step = degree - octaves * scaleSize;
        return (double) octaves * period + (step == 0 ? 0.0 : scale.tones[(size_t) (step - 1)].centsValue);
    };

    // The scale degree of a key, when its place in the mapping's pattern names one.
    const auto degreeOfKey = [&] (int key, long long& degree)
    {
        // Without a pattern each key is one degree. With one, take 12 keys for 7 degrees, middle
        // key 60 and last entry 6: key 59 is -1 from the middle, in repeat -1 at entry 11, so its
        // degree is 6 - 7 = -1.
        const long long fromMiddle = (long long) key - keyboardMapping.middleNote;

        if (keyboardMapping.count == 0)
        {
            degree = fromMiddle;
            return true;
        }

        const long long patternSize = keyboardMapping.count;
        const auto repeats = floorDivide (fromMiddle, patternSize);
        const auto entry = keyboardMapping.keys[(size_t) (fromMiddle - repeats * patternSize)];

        if (entry < 0)
            return false;

        degree = entry + repeats * degreesPerPattern;
        return true;
    };

    std::array<double, numNotes> cents {};
    std::array<bool, numNotes> hasDegree {};

    for (int i = 0; i < numNotes; ++i)
    {
        long long degree = 0;
        // Asked for every entry of the table, whatever the mapping's first and last key; those
        // only narrow mapped below, so a key outside them still has a pitch.
        hasDegree[(size_t) i] = degreeOfKey (i - noteOffset, degree);

        if (hasDegree[(size_t) i])
            cents[(size_t) i] = centsOfDegree (degree);

        const auto key = i - noteOffset;
        mapped[(size_t) i] = hasDegree[(size_t) i] && key >= keyboardMapping.firstMidi && key <= keyboardMapping.lastMidi;
    }

    const auto reference = (size_t) (keyboardMapping.tuningConstantNote + noteOffset);

    // Every pitch is measured from this key, so it needs a degree of its own; an interpolated one
    // is not accepted.
    if (! hasDegree[reference])
        fail ("Key " + std::to_string (keyboardMapping.tuningConstantNote)
              + ", the reference key of the keyboard mapping, is unmapped, so the scale cannot be tuned to its frequency.");

    // Keys without a degree sound between their nearest neighbours that have one (or a
    // semitone per key beyond the last of them).
    for (int i = 0; i < numNotes; ++i)
    {
        if (hasDegree[(size_t) i])
            continue;

        // hasDegree stays unchanged, so filled entries never serve as neighbours. The reference
        // key has a degree, so at least one search succeeds and the last branch can rely on above.
        int below = i - 1, above = i + 1;

        while (below >= 0 && ! hasDegree[(size_t) below])
            --below;

        while (above < numNotes && ! hasDegree[(size_t) above])
            ++above;

        if (below >= 0 && above < numNotes)
            cents[(size_t) i] = cents[(size_t) below]
                                + (cents[(size_t) above] - cents[(size_t) below]) * (i - below) / (double) (above - below);
        else if (below >= 0)
            cents[(size_t) i] = cents[(size_t) below] + 100.0 * (i - below);
        else
            cents[(size_t) i] = cents[(size_t) above] - 100.0 * (above - i);
    }

    // Extreme scales can leave the range of a double; notes beyond the keys are pinned to
    // huge or tiny but finite ratios so that every reader gets a usable number. A key itself
    // pinned there would play one pitch for a scale that means another: such a scale is
    // refused with the key it fails on.
    constexpr double largestRatio = 1.0e30, smallestRatio = 1.0e-30;

    for (size_t i = 0; i < (size_t) numNotes; ++i)
    {
        // At the reference key the exponent is 0 and the result is tuningFrequency itself; 1200
        // cents above it, twice that.
        const auto frequency = keyboardMapping.tuningFrequency * std::exp2 ((cents[i] - cents[reference]) / 1200.0);
        auto ratio = frequency / midiNote0Frequency;
        const auto key = (int) i - noteOffset;

        // The negated range is true for NaN as well, which arises when two infinite cents values
        // of the same sign are subtracted.
        if (key >= 0 && key <= 127 && ! (ratio >= smallestRatio && ratio <= largestRatio))
            fail ("Key " + std::to_string (key) + " would sound beyond any pitch that can be played: "
                  "the scale's steps are far too large.");

        if (std::isnan (ratio) || ratio < smallestRatio)
            ratio = smallestRatio;
        else if (ratio > largestRatio)
            ratio = largestRatio;

        ratios[i] = ratio;
    }
}

// Compares before adding noteOffset, so that an extreme int cannot overflow; notes outside the
// table use its first or last entry.
int Tuning::tableIndex (int note) noexcept
{
    return note < -noteOffset ? 0 : (note >= numNotes - noteOffset ? numNotes - 1 : note + noteOffset);
}

double Tuning::frequencyForMidiNote (int note) const noexcept
{
    return midiNote0Frequency * ratios[(size_t) tableIndex (note)];
}

double Tuning::frequencyForMidiNoteScaledByMidi0 (int note) const noexcept
{
    return ratios[(size_t) tableIndex (note)];
}

// False for a key without a degree and for one outside the mapping's first and last key, although
// both have a pitch in ratios.
bool Tuning::isMidiNoteMapped (int note) const noexcept
{
    return mapped[(size_t) tableIndex (note)];
}
}
