/*
 * Reads numbers and a group name out of sample file names without changing the zones themselves.
 * Each path is cut into parts, the roles are matched to the parts from the last one backwards, and
 * what they give is gathered in one record per zone. A part that does not read marks its record
 * invalid but never drops it, so records and zones match by position.
 */
#include "editor/tools/QVZoneFilenameTokens.h"

#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

juce::StringArray splitZoneFilenameTokens (const juce::String& path)
{
    return juce::StringArray::fromTokens (fileNameWithoutExtension (path), "_", "");
}

juce::Array<QVZoneFilenameInfo> parseZoneFilenameTokens (const juce::Array<juce::ValueTree>& zones,
                                                         const juce::Array<int>& roles, int groupNameToken)
{
    juce::Array<QVZoneFilenameInfo> records;
    records.ensureStorageAllocated (zones.size());

    for (const auto& zone : zones)
    {
        const auto tokens = splitZoneFilenameTokens (zone.getProperty (QVIdentifiers::path).toString());
        const auto count = tokens.size();

        QVZoneFilenameInfo record;
        record.zone = zone;
        record.rootNote = (int) zone.getProperty (QVIdentifiers::rootNote, 48);

        for (int k = 0; k < roles.size(); ++k)
        {
            const auto role = roles[k];

            if (role == (int) QVFilenameTokenRole::Ignore)
                continue;

            // For "Piano_C3_rr2", k = 0 gives index 2, "rr2", and k = 1 gives index 1, "C3".
            const auto index = count - 1 - k;

            if (index < 0)
            {
                record.valid = false;
                continue;
            }

            const auto& token = tokens.getReference (index);

            if (role == (int) QVFilenameTokenRole::RootNote)
            {
                const auto note = parseNoteValue (token);

                // A note outside 0 to 127 is not stored: the record keeps the zone's own root and
                // turns invalid.
                if (juce::isPositiveAndBelow (note, 128))
                    record.rootNote = note;
                else
                    record.valid = false;

                continue;
            }

            const auto digits = token.retainCharacters ("0123456789");

            if (digits.isEmpty())
            {
                record.valid = false;
                continue;
            }

            if (role == (int) QVFilenameTokenRole::RoundRobin)
                record.roundRobin = digits.getIntValue();
            else if (role == (int) QVFilenameTokenRole::VelocityLayer)
                record.velocityLayer = digits.getIntValue();
        }

        // A name too short for the group part leaves the group name empty, and the record stays
        // valid.
        if (groupNameToken >= 0 && groupNameToken < count)
            record.groupName = tokens[count - 1 - groupNameToken].trim();

        records.add (record);
    }

    return records;
}
