#pragma once

#include <string>

// A row of `search_index`: one indexed folder, library or preset file.
struct QVSearchIndexRecord
{
    int id = 0;
    int search_index = 0;               // the index generation the row belongs to
    std::string path;                   // UTF-8
    std::string name;                   // the searchable name, UTF-8
    int is_preset = 0;                  // what the path names, as a kind number
};
