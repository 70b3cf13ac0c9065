#include "shared/QVNumbers.h"

#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"

#include <climits>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

namespace
{
    // A preset names at most this many values: past it, a preset that holds a value out of
    // range or no number in each of its thousands of zones would log a line for each, and
    // the place of each in the tree takes a walk over its siblings to name.
    constexpr size_t maximumNamedValues = 100;

    struct Reported
    {
        std::mutex lock;
        std::set<juce::String> keys;   // what has been named since the last preset began to be read
        bool restWithheld = false;     // the preset has had its share, and has been told so
    };

    Reported& reported()
    {
        static Reported state;
        return state;
    }

    // Text is shown as written, shortened when it is long.
    juce::String quotedNumberText (const juce::String& text)
    {
        return "\"" + (text.length() > 40 ? text.substring (0, 40) + "..." : text) + "\"";
    }

    void logWarning (const juce::String& line)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning (line);
    }

    // False once the preset has had its share of named values (the first time, with a line
    // that says so): the caller then neither names the value nor looks for its place.
    bool mayNameMore()
    {
        auto& state = reported();
        const std::lock_guard<std::mutex> lock (state.lock);

        if (state.keys.size() < maximumNamedValues)
            return true;

        if (! state.restWithheld)
        {
            state.restWithheld = true;
            logWarning ("More numbers out of range or not numbers follow; they are held or ignored as the ones above, "
                        "without a line each, until the next preset is read.");
        }

        return false;
    }

    // True the first time the value is met at that place since the last preset was read.
    bool firstReport (const juce::String& where, const juce::String& valueText)
    {
        auto& state = reported();
        const std::lock_guard<std::mutex> lock (state.lock);
        return state.keys.size() < maximumNamedValues && state.keys.insert (where + "=" + valueText).second;
    }

    // Whole numbers are written in decimal: digits with a sign, a point and an exponent if
    // need be, and white space around them. Anything else ("0x7f", "12abc", "") is no
    // whole number, whatever its first characters read as.
    bool isWrittenInDecimal (const juce::String& text)
    {
        auto p = text.getCharPointer();
        const auto skipSpace = [&p] { while (p.isWhitespace()) ++p; };
        const auto digits = [&p]
        {
            int count = 0;

            while (p.isDigit())
            {
                ++p;
                ++count;
            }

            return count;
        };

        skipSpace();

        if (*p == '+' || *p == '-')
            ++p;

        auto mantissaDigits = digits();

        if (*p == '.')
        {
            ++p;
            mantissaDigits += digits();
        }

        if (mantissaDigits == 0)
            return false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;

            if (*p == '+' || *p == '-')
                ++p;

            if (digits() == 0)
                return false;
        }

        skipSpace();
        return p.isEmpty();
    }
}

bool QVNumbers::isUsable (const juce::var& value) noexcept
{
    if (value.isVoid() || value.isBool() || value.isInt() || value.isInt64())
        return true;

    const auto number = static_cast<double> (value);
    return std::isfinite (number) && std::abs (number) <= (double) std::numeric_limits<float>::max();
}

juce::var QVNumbers::getProperty (const juce::ValueTree& element, const juce::Identifier& name, const juce::var& fallback)
{
    const auto* value = element.getPropertyPointer (name);

    if (value == nullptr)
        return fallback;

    if (isUsable (*value))
        return *value;

    report (element, name, value->toString());
    return fallback;
}

double QVNumbers::readDouble (const juce::ValueTree& element, const juce::Identifier& name, double fallback)
{
    return static_cast<double> (getProperty (element, name, fallback));
}

float QVNumbers::readFloat (const juce::ValueTree& element, const juce::Identifier& name, float fallback)
{
    return (float) readDouble (element, name, (double) fallback);
}

int QVNumbers::readInt (const juce::ValueTree& element, const juce::Identifier& name, int fallback)
{
    return readWholeNumber (element, name, fallback, INT_MIN, INT_MAX);
}

int QVNumbers::readWholeNumber (const juce::ValueTree& element, const juce::Identifier& name, int fallback, int low, int high)
{
    const auto* value = element.getPropertyPointer (name);

    if (value == nullptr || value->isVoid())
        return fallback;

    if (! isUsable (*value))
    {
        report (element, name, value->toString());
        return fallback;
    }

    // juce::var reads text as an int by its leading digits, wrapping past the int range and
    // stopping at an exponent: read as a double, nothing wraps.
    double number = 0.0;

    if (value->isInt() || value->isBool())
        number = (double) (int) *value;
    else if (value->isInt64())
        number = (double) (juce::int64) *value;
    else if (value->isDouble())
        number = std::trunc (static_cast<double> (*value));
    else if (const auto text = value->toString(); isWrittenInDecimal (text))
        number = std::trunc (text.getDoubleValue());
    else
    {
        reportUnreadable (element, name, text);
        return fallback;
    }

    if (number >= (double) low && number <= (double) high)
        return (int) number;

    const auto held = number < (double) low ? low : high;
    reportHeld (element, name, value->toString(), juce::String (held));
    return held;
}

int QVNumbers::readNote (const juce::ValueTree& element, const juce::Identifier& name, int fallback, int low, int high)
{
    const auto* value = element.getPropertyPointer (name);

    if (value == nullptr)
        return fallback;

    // A note written as a number is a whole number; a name is looked up (and may be one the
    // table lacks, which the preset check names).
    const auto text = value->toString();

    if (value->isString() && text.containsAnyOf ("abcdefgABCDEFG") && ! isWrittenAsNumber (text))
        return parseNoteValue (text);

    return readWholeNumber (element, name, fallback, low, high);
}

double QVNumbers::readDouble (const juce::String& text, double fallback, const juce::String& what)
{
    const juce::var value (text);

    if (isUsable (value))
        return static_cast<double> (value);

    report (what, text);
    return fallback;
}

void QVNumbers::reportHeld (const juce::String& where, const juce::String& valueText, const juce::String& heldText)
{
    if (firstReport (where, valueText))
        logWarning ("Out of range: " + where + " = " + quotedNumberText (valueText) + "; the value is held to " + heldText + ".");
}

void QVNumbers::report (const juce::String& where, const juce::String& valueText)
{
    if (firstReport (where, valueText))
        logWarning ("Not a finite number: " + where + " = " + quotedNumberText (valueText)
                    + "; the value is ignored and the default used.");
}

void QVNumbers::report (const juce::ValueTree& element, const juce::Identifier& name, const juce::String& valueText)
{
    if (mayNameMore())
        report (describe (element) + " " + name.toString(), valueText);
}

void QVNumbers::reportHeld (const juce::ValueTree& element, const juce::Identifier& name, const juce::String& valueText,
                            const juce::String& heldText)
{
    if (mayNameMore())
        reportHeld (describe (element) + " " + name.toString(), valueText, heldText);
}

void QVNumbers::reportUnreadable (const juce::ValueTree& element, const juce::Identifier& name, const juce::String& valueText)
{
    if (! mayNameMore())
        return;

    if (const auto where = describe (element) + " " + name.toString(); firstReport (where, valueText))
        logWarning ("Not a number: " + where + " = " + quotedNumberText (valueText) + "; the value is ignored and the default used.");
}

juce::String QVNumbers::describe (const juce::ValueTree& element)
{
    juce::StringArray steps;

    for (auto tree = element; tree.isValid(); tree = tree.getParent())
    {
        auto step = tree.getType().toString();
        const auto parent = tree.getParent();

        if (parent.isValid())
        {
            int position = 0, ofType = 0;

            for (const auto& sibling : parent)
            {
                if (sibling.getType() != tree.getType())
                    continue;

                ++ofType;

                if (sibling == tree)
                    position = ofType;
            }

            if (ofType > 1)
                step << "[" << position << "]";
        }

        // An effect or a binding says what kind it is.
        if (const auto* type = tree.getPropertyPointer ("type"))
            step << "(" << type->toString().substring (0, 40) << ")";

        steps.insert (0, step);

        // Deep trees are named by their last levels.
        if (steps.size() >= 8)
            break;
    }

    return steps.joinIntoString ("/");
}

void QVNumbers::forgetReported()
{
    auto& state = reported();
    const std::lock_guard<std::mutex> lock (state.lock);
    state.keys.clear();
    state.restWithheld = false;
}
