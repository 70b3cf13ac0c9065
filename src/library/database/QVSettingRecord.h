#pragma once

#include <string>

// A row of `settings`: one named setting of the database itself ("current_index").
struct QVSettingRecord
{
    int id = 0;
    std::string name;                   // UTF-8
    std::string value;                  // the value as text, UTF-8
};
