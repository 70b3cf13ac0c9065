#pragma once

#include "library/database/QVSqliteFieldTraits.h"
#include "library/database/QVSqliteValue.h"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

// What a read, count or delete selects: conditions joined by AND, an order and a limit.
// Columns are named as in the table's definition (the table refuses any other name);
// every value is bound as a parameter, converted to its stored form first.
//     QVSqliteQuery().where (QVSqliteQuery::equal ("product_id", 12))
//                    .orderBy ("name", QVSqliteQuery::ascendingIgnoringCase)
//
// A LIKE pattern that holds text from outside the program (a path, a search box) is
// built with escapeForLike() and compared with likeEscaped(), so that "%" and "_" in that
// text stand for themselves:
//     QVSqliteQuery::likeEscaped ("name", "%" + QVSqliteQuery::escapeForLike (text) + "%")
class QVSqliteQuery
{
public:
    enum class Comparison
    {
        equal,        // column = ?   (the column's own collation: binary for the text columns)
        less,         // column < ?
        greater,      // column > ?
        like,         // column LIKE ?       (no ESCAPE clause: "%" and "_" in the value are wildcards)
        notLike,      // NOT column LIKE ?
        likeEscaped,  // column LIKE ? ESCAPE '\'   (the value made with escapeForLike)
        anyOf,        // (alternative OR alternative ...)
        noneOf        // NOT (alternative OR alternative ...)
    };

    // LIKE compares ASCII letters without regard to case and every other character
    // exactly, with any of the comparisons above.
    struct Condition
    {
        std::string column;
        Comparison comparison = Comparison::equal;
        QVSqliteValue value;
        std::vector<Condition> alternatives;   // anyOf and noneOf only
    };

    // The escape character of likeEscaped().
    static constexpr char likeEscapeCharacter = '\\';

    // The text with "%", "_" and the escape character each preceded by the escape
    // character, for a pattern of likeEscaped() in which the text matches only itself.
    static std::string escapeForLike (const std::string& text)
    {
        std::string escaped;
        escaped.reserve (text.size());

        for (const auto character : text)
        {
            if (character == '%' || character == '_' || character == likeEscapeCharacter)
                escaped += likeEscapeCharacter;

            escaped += character;
        }

        return escaped;
    }

    enum class Direction
    {
        ascending,
        descending,
        ascendingIgnoringCase,    // COLLATE NOCASE ASC: ASCII letters folded, the rest by bytes
        descendingIgnoringCase
    };

    static constexpr auto ascending = Direction::ascending;
    static constexpr auto descending = Direction::descending;
    static constexpr auto ascendingIgnoringCase = Direction::ascendingIgnoringCase;
    static constexpr auto descendingIgnoringCase = Direction::descendingIgnoringCase;

    struct Order
    {
        std::string column;
        Direction direction = Direction::ascending;
    };

    // The value is converted as its field type is stored; a text literal as text.
    template <typename Field>
    static Condition compare (std::string column, Comparison comparison, const Field& value)
    {
        using Stored = std::conditional_t<std::is_convertible_v<const Field&, const char*>, std::string, Field>;
        return { std::move (column), comparison, QVSqliteFieldTraits<Stored>::toStored (Stored (value)), {} };
    }

    template <typename Field> static Condition equal (std::string column, const Field& value)    { return compare (std::move (column), Comparison::equal, value); }
    template <typename Field> static Condition less (std::string column, const Field& value)     { return compare (std::move (column), Comparison::less, value); }
    template <typename Field> static Condition greater (std::string column, const Field& value)  { return compare (std::move (column), Comparison::greater, value); }
    template <typename Field> static Condition like (std::string column, const Field& value)     { return compare (std::move (column), Comparison::like, value); }
    template <typename Field> static Condition notLike (std::string column, const Field& value)  { return compare (std::move (column), Comparison::notLike, value); }

    // The pattern's wildcards are its own; escaped pieces (escapeForLike) match themselves.
    static Condition likeEscaped (std::string column, std::string pattern)
    {
        return { std::move (column), Comparison::likeEscaped, QVSqliteValue (std::move (pattern)), {} };
    }

    // True when at least one of the conditions holds; with none, never true.
    static Condition anyOf (std::vector<Condition> conditions)
    {
        return { {}, Comparison::anyOf, QVSqliteValue(), std::move (conditions) };
    }

    // True when none of the conditions holds; with none, always true.
    static Condition noneOf (std::vector<Condition> conditions)
    {
        return { {}, Comparison::noneOf, QVSqliteValue(), std::move (conditions) };
    }

    QVSqliteQuery& where (Condition condition)
    {
        conditions.push_back (std::move (condition));
        return *this;
    }

    QVSqliteQuery& orderBy (std::string column, Direction direction = Direction::ascending)
    {
        orders.push_back ({ std::move (column), direction });
        return *this;
    }

    QVSqliteQuery& limit (std::int64_t maximumRows)
    {
        rowLimit = maximumRows;
        return *this;
    }

    std::vector<Condition> conditions;
    std::vector<Order> orders;
    std::optional<std::int64_t> rowLimit;
};
