#include "shared/QVNumbers.h"

#include "shared/QVLogger.h"

#include <climits>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

namespace
{
    // What has been named since the last preset began to be read. Bounded: a preset that
    // holds more bad values than this is named up to the bound, then each value once more
    // per bound's worth, which still keeps the log from growing with every reading.
    constexpr size_t maximumReportedNumbers = 4096;

    std::mutex& reportedNumbersLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::set<juce::String>& reportedNumbers()
    {
        static std::set<juce::String> keys;
        return keys;
    }

    // Text is shown as written, shortened when it is long.
    juce::String quotedNumberText (const juce::String& text)
    {
        return "\"" + (text.length() > 40 ? text.substring (0, 40) + "..." : text) + "\"";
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

    report (describe (element) + " " + name.toString(), value->toString());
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
    const auto value = getProperty (element, name, fallback);

    // A double outside the int range has no int value; text reads as its leading digits.
    if (value.isDouble())
        return (int) std::trunc (juce::jlimit ((double) INT_MIN, (double) INT_MAX, static_cast<double> (value)));

    return static_cast<int> (value);
}

int QVNumbers::readWholeNumber (const juce::ValueTree& element, const juce::Identifier& name, int fallback, int low, int high)
{
    const auto* value = element.getPropertyPointer (name);

    if (value == nullptr)
        return fallback;

    if (! isUsable (*value))
    {
        report (describe (element) + " " + name.toString(), value->toString());
        return fallback;
    }

    // juce::var reads text as an int by its leading digits, wrapping past the int range and
    // stopping at an exponent: read as a double, nothing wraps.
    const auto number = value->isInt() || value->isBool() ? (double) (int) *value
                      : value->isInt64()                  ? (double) (juce::int64) *value
                                                          : std::trunc (static_cast<double> (*value));

    if (number >= (double) low && number <= (double) high)
        return (int) number;

    const auto held = number < (double) low ? low : high;
    reportHeld (describe (element) + " " + name.toString(), value->toString(), juce::String (held));
    return held;
}

double QVNumbers::readDouble (const juce::String& text, double fallback, const juce::String& what)
{
    const juce::var value (text);

    if (isUsable (value))
        return static_cast<double> (value);

    report (what, text);
    return fallback;
}

namespace
{
    // True the first time the value is met at that place since the last preset was read.
    bool firstReport (const juce::String& where, const juce::String& valueText)
    {
        const std::lock_guard<std::mutex> lock (reportedNumbersLock());
        auto& keys = reportedNumbers();

        if (keys.size() >= maximumReportedNumbers)
            keys.clear();

        return keys.insert (where + "=" + valueText).second;
    }
}

void QVNumbers::reportHeld (const juce::String& where, const juce::String& valueText, const juce::String& heldText)
{
    if (! firstReport (where, valueText))
        return;

    if (auto* logger = QVLogger::getInstance())
        logger->logWarning ("Out of range: " + where + " = " + quotedNumberText (valueText) + "; the value is held to "
                            + heldText + ".");
}

void QVNumbers::report (const juce::String& where, const juce::String& valueText)
{
    if (! firstReport (where, valueText))
        return;

    if (auto* logger = QVLogger::getInstance())
        logger->logWarning ("Not a finite number: " + where + " = " + quotedNumberText (valueText)
                            + "; the value is ignored and the default used.");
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
    const std::lock_guard<std::mutex> lock (reportedNumbersLock());
    reportedNumbers().clear();
}
