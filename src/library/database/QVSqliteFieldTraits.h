#pragma once

#include "library/database/QVSqliteValue.h"

#include <cstdint>
#include <string>
#include <variant>

// How a field of a record is stored in its column and read back. Each stored field type
// has a specialisation giving:
//     static constexpr QVSqliteType type;                        the column's SQL type
//     static QVSqliteValue toStored (const Field&);              the value written
//     static void fromStored (const QVSqliteValue&, Field&);     sets the field from the column
// A value handed to fromStored always holds the alternative of the column's type. The
// conditions of queries convert their values through the same specialisations, so a
// column is always compared with the stored form of a program value.
template <typename Field>
struct QVSqliteFieldTraits;

namespace qvsqlite
{
    inline std::int64_t asInteger (const QVSqliteValue& value)
    {
        if (const auto* integer = std::get_if<std::int64_t> (&value))
            return *integer;

        if (const auto* real = std::get_if<double> (&value))
            return static_cast<std::int64_t> (*real);

        return 0;
    }

    inline double asReal (const QVSqliteValue& value)
    {
        if (const auto* real = std::get_if<double> (&value))
            return *real;

        if (const auto* integer = std::get_if<std::int64_t> (&value))
            return static_cast<double> (*integer);

        return 0.0;
    }

    inline std::string asText (const QVSqliteValue& value)
    {
        if (const auto* text = std::get_if<std::string> (&value))
            return *text;

        return {};
    }
}

template <>
struct QVSqliteFieldTraits<int>
{
    static constexpr QVSqliteType type = QVSqliteType::integer;
    static QVSqliteValue toStored (int value)                       { return static_cast<std::int64_t> (value); }
    static void fromStored (const QVSqliteValue& value, int& field) { field = static_cast<int> (qvsqlite::asInteger (value)); }
};

template <>
struct QVSqliteFieldTraits<std::int64_t>
{
    static constexpr QVSqliteType type = QVSqliteType::integer;
    static QVSqliteValue toStored (std::int64_t value)                       { return value; }
    static void fromStored (const QVSqliteValue& value, std::int64_t& field) { field = qvsqlite::asInteger (value); }
};

// 1 for true, 0 for false; anything but 0 reads as true.
template <>
struct QVSqliteFieldTraits<bool>
{
    static constexpr QVSqliteType type = QVSqliteType::integer;
    static QVSqliteValue toStored (bool value)                       { return static_cast<std::int64_t> (value ? 1 : 0); }
    static void fromStored (const QVSqliteValue& value, bool& field) { field = qvsqlite::asInteger (value) != 0; }
};

// Widened to double for the column and narrowed again when read.
template <>
struct QVSqliteFieldTraits<float>
{
    static constexpr QVSqliteType type = QVSqliteType::real;
    static QVSqliteValue toStored (float value)                       { return static_cast<double> (value); }
    static void fromStored (const QVSqliteValue& value, float& field) { field = static_cast<float> (qvsqlite::asReal (value)); }
};

template <>
struct QVSqliteFieldTraits<double>
{
    static constexpr QVSqliteType type = QVSqliteType::real;
    static QVSqliteValue toStored (double value)                       { return value; }
    static void fromStored (const QVSqliteValue& value, double& field) { field = qvsqlite::asReal (value); }
};

template <>
struct QVSqliteFieldTraits<std::string>
{
    static constexpr QVSqliteType type = QVSqliteType::text;
    static QVSqliteValue toStored (const std::string& value)                { return value; }
    static void fromStored (const QVSqliteValue& value, std::string& field) { field = qvsqlite::asText (value); }
};
