/*
 * Builds small SF2 banks in memory for tests. Callers fill the three public vectors, or start from
 * simple(), and build() turns them into the bytes of a complete RIFF file. Levels are linked by
 * position: a preset zone names an instrument by its index in the vector, and an instrument zone
 * names a sample the same way. Values are written as given, without validation, so a test can also
 * describe a broken bank. For damage the structs cannot express, findChunkData() and set16() patch
 * the finished bytes.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvtest
{
    // Writes SF2 banks byte by byte, so tests control every record.
    class Sf2Writer
    {
    public:
        using Generators = std::vector<std::pair<std::uint16_t, std::int16_t>>;

        // Zones and their generators are written in vector order, so the caller decides which zone
        // comes first and which generator ends it.
        struct Preset
        {
            std::string name;
            std::vector<Generators> zones;
            std::uint16_t preset = 0, bank = 0;
        };

        struct Instrument
        {
            std::string name;
            std::vector<Generators> zones;
        };

        struct Sample
        {
            std::string name;
            std::vector<std::int16_t> points;
            // Left at 0, both loop points fall on the sample's start.
            std::uint32_t loopStart = 0, loopEnd = 0;   // relative to the sample's first point
            std::uint32_t sampleRate = 44100;
            std::uint8_t originalPitch = 60;
            std::int8_t pitchCorrection = 0;
            std::optional<std::pair<std::uint32_t, std::uint32_t>> rawStartEnd;   // absolute dwStart, dwEnd
        };

        // Packs both ends into one amount, low end in the low byte: 36 to 96 becomes 36 + 96 * 256
        // = 24612. Each end must fit in 0 to 255, or lo would spill into hi's byte.
        static std::pair<std::uint16_t, std::int16_t> range (std::uint16_t generator, int lo, int hi)
        {
            return { generator, (std::int16_t) (std::uint16_t) (lo | (hi << 8)) };
        }

        static std::pair<std::uint16_t, std::int16_t> keyRange (int lo, int hi)  { return range (43, lo, hi); }
        static std::pair<std::uint16_t, std::int16_t> velRange (int lo, int hi)  { return range (44, lo, hi); }
        static std::pair<std::uint16_t, std::int16_t> instrument (int index)     { return { 41, (std::int16_t) index }; }
        static std::pair<std::uint16_t, std::int16_t> sampleId (int index)       { return { 53, (std::int16_t) index }; }

        // A bank of one preset over one instrument over one sample, its zones holding the
        // given generators.
        static Sf2Writer simple (const Generators& presetZone = {}, const Generators& instrumentZone = {}, int numPoints = 1000)
        {
            Sf2Writer writer;
            auto p = presetZone;
            // The index goes after the caller's generators, because SF2 expects it last in a zone
            // and ignores what follows it. The sample index below is added last for the same
            // reason.
            p.push_back (instrument (0));
            writer.presets.push_back ({ "Piano", { p } });

            auto i = instrumentZone;
            i.push_back (sampleId (0));
            writer.instruments.push_back ({ "Piano Inst", { i } });

            Sample sample;
            sample.name = "Piano C4";

            // A rising ramp from -10000 in steps of 37 that wraps below 10000: point 540 is 9980
            // and point 541 is -9983. Zero points give an empty sample.
            for (int n = 0; n < numPoints; ++n)
                sample.points.push_back ((std::int16_t) ((n * 37) % 20000 - 10000));

            writer.samples.push_back (sample);
            return writer;
        }

        std::vector<std::uint8_t> build() const
        {
            // Sample points, each sample followed by 46 zero points.
            std::vector<std::uint8_t> smpl, shdr;

            for (const auto& sample : samples)
            {
                // Offsets count 16-bit points, not bytes. With two samples of 1000 points, the
                // first spans 0 to 1000 and the second starts at 1046, after the zero points.
                const auto start = (std::uint32_t) (smpl.size() / 2);

                for (auto point : sample.points)
                    put16 (smpl, (std::uint16_t) point);

                const auto end = (std::uint32_t) (smpl.size() / 2);

                for (int i = 0; i < 46; ++i)
                    put16 (smpl, 0);

                // An override changes only the header; the points are still stored at their real
                // place. The loop offsets below then count from the overriding start.
                const auto startEnd = sample.rawStartEnd.value_or (std::make_pair (start, end));
                putName (shdr, sample.name);
                put32 (shdr, startEnd.first);
                put32 (shdr, startEnd.second);
                put32 (shdr, startEnd.first + sample.loopStart);
                put32 (shdr, startEnd.first + sample.loopEnd);
                put32 (shdr, sample.sampleRate);
                shdr.push_back (sample.originalPitch);
                shdr.push_back ((std::uint8_t) sample.pitchCorrection);
                // A link of 0 and a type of 1 mark an unlinked mono sample.
                put16 (shdr, 0);
                put16 (shdr, 1);
            }

            // Each table ends with a terminal record. This one is the 20-byte name plus 26 zero
            // bytes, the same 46 bytes as a real sample header.
            putName (shdr, "EOS");
            shdr.resize (shdr.size() + 26, 0);

            std::vector<std::uint8_t> phdr, pbag, pgen, pmod, inst, ibag, igen, imod;
            // Running totals of the zones and generators written so far. A record stores only its
            // first index, and its end is the next record's first index. Both are 16-bit, so a
            // table must stay within 65535 entries.
            std::uint16_t bagIndex = 0, genIndex = 0;

            for (const auto& preset : presets)
            {
                putName (phdr, preset.name);
                put16 (phdr, preset.preset);
                put16 (phdr, preset.bank);
                // Stored before the zones are added: presets with 2 zones and 1 zone get 0 and 2,
                // and the terminal record gets 3.
                put16 (phdr, bagIndex);
                phdr.resize (phdr.size() + 12, 0);

                for (const auto& zone : preset.zones)
                {
                    put16 (pbag, genIndex);
                    // The modulator index stays 0, since no zone has modulators.
                    put16 (pbag, 0);
                    ++bagIndex;

                    for (const auto& [op, amount] : zone)
                    {
                        put16 (pgen, op);
                        put16 (pgen, (std::uint16_t) amount);
                        ++genIndex;
                    }
                }
            }

            putName (phdr, "EOP");
            put16 (phdr, 0);
            put16 (phdr, 0);
            // The final total closes the last preset's zone range; the pbag entry below does the
            // same for the last zone's generators.
            put16 (phdr, bagIndex);
            phdr.resize (phdr.size() + 12, 0);
            put16 (pbag, genIndex);
            put16 (pbag, 0);
            put32 (pgen, 0);
            // With no modulators, the table is just its 10-byte terminal record.
            pmod.resize (10, 0);

            // Instruments index their own ibag and igen tables, so counting restarts.
            bagIndex = 0;
            genIndex = 0;

            for (const auto& instrumentRecord : instruments)
            {
                putName (inst, instrumentRecord.name);
                put16 (inst, bagIndex);

                for (const auto& zone : instrumentRecord.zones)
                {
                    put16 (ibag, genIndex);
                    put16 (ibag, 0);
                    ++bagIndex;

                    for (const auto& [op, amount] : zone)
                    {
                        put16 (igen, op);
                        put16 (igen, (std::uint16_t) amount);
                        ++genIndex;
                    }
                }
            }

            putName (inst, "EOI");
            put16 (inst, bagIndex);
            put16 (ibag, genIndex);
            put16 (ibag, 0);
            put32 (igen, 0);
            imod.resize (10, 0);

            std::vector<std::uint8_t> info;
            // Two little-endian words, major 2 and minor 1, which is format version 2.01.
            appendChunk (info, "ifil", { 2, 0, 1, 0 });

            std::vector<std::uint8_t> sdta;
            appendChunk (sdta, "smpl", smpl);

            std::vector<std::uint8_t> pdta;
            // SF2 fixes the order of these nine chunks, so it must not follow the order in which
            // the tables were filled above.
            appendChunk (pdta, "phdr", phdr);
            appendChunk (pdta, "pbag", pbag);
            appendChunk (pdta, "pmod", pmod);
            appendChunk (pdta, "pgen", pgen);
            appendChunk (pdta, "inst", inst);
            appendChunk (pdta, "ibag", ibag);
            appendChunk (pdta, "imod", imod);
            appendChunk (pdta, "igen", igen);
            appendChunk (pdta, "shdr", shdr);

            std::vector<std::uint8_t> body { 's', 'f', 'b', 'k' };
            appendList (body, "INFO", info);
            appendList (body, "sdta", sdta);
            appendList (body, "pdta", pdta);

            std::vector<std::uint8_t> file { 'R', 'I', 'F', 'F' };
            // The size includes the "sfbk" tag but not the 8 bytes of "RIFF" and the size itself.
            put32 (file, (std::uint32_t) body.size());
            file.insert (file.end(), body.begin(), body.end());
            return file;
        }

        // The offset of the data of the first chunk with this id, or 0.
        static size_t findChunkData (const std::vector<std::uint8_t>& file, const char* id)
        {
            // Starts past the 12-byte RIFF header and moves byte by byte, so chunks nested in a
            // LIST are found without following sizes. A match returns at least 20, which leaves 0
            // free to mean not found.
            for (size_t i = 12; i + 8 <= file.size(); ++i)
                if (std::memcmp (file.data() + i, id, 4) == 0)
                    return i + 8;

            return 0;
        }

        // Overwrites two bytes in place, low byte first, so the chunk sizes stay valid. Both bytes
        // must lie inside the file; for example, the "phdr" data offset plus 20 is the first
        // preset's number.
        static void set16 (std::vector<std::uint8_t>& file, size_t offset, std::uint16_t value)
        {
            file[offset] = (std::uint8_t) (value & 0xff);
            file[offset + 1] = (std::uint8_t) (value >> 8);
        }

        static void appendChunk (std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& data)
        {
            out.insert (out.end(), id, id + 4);
            put32 (out, (std::uint32_t) data.size());
            out.insert (out.end(), data.begin(), data.end());

            // RIFF chunks start on even offsets. The pad byte is not counted in the size: 3 data
            // bytes give a size of 3 but occupy 4.
            if (data.size() % 2 != 0)
                out.push_back (0);
        }

        static void appendList (std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
        {
            // The list type counts as part of the data, so 12 bytes of chunks give a LIST size of
            // 16.
            std::vector<std::uint8_t> list (type, type + 4);
            list.insert (list.end(), data.begin(), data.end());
            appendChunk (out, "LIST", list);
        }

        // Positions in instruments and samples are the indices that zones refer to, so inserting
        // or reordering entries changes what existing zones point at.
        std::vector<Preset> presets;
        std::vector<Instrument> instruments;
        std::vector<Sample> samples;

    private:
        static void put16 (std::vector<std::uint8_t>& out, std::uint16_t value)
        {
            out.push_back ((std::uint8_t) (value & 0xff));
            out.push_back ((std::uint8_t) (value >> 8));
        }

        static void put32 (std::vector<std::uint8_t>& out, std::uint32_t value)
        {
            for (int i = 0; i < 4; ++i)
                out.push_back ((std::uint8_t) ((value >> (8 * i)) & 0xff));
        }

        static void putName (std::vector<std::uint8_t>& out, const std::string& name)
        {
            // The field is always 20 bytes: shorter names are padded with zeros, longer ones are
            // cut, and a name of 20 or more leaves no terminating zero.
            std::uint8_t field[20] {};
            std::memcpy (field, name.data(), std::min<size_t> (name.size(), 20));
            out.insert (out.end(), field, field + 20);
        }
    };
}
