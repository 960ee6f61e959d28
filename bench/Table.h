// The benchmark's one table: a line per figure with its median and spread, its ratio to its
// floor and, where the issue sets one, the target and whether this run met it.
#pragma once

#include "bench/Stats.h"

#include <cstdio>
#include <string>
#include <vector>

namespace bench
{
enum class Verdict
{
    none,
    pass,
    fail,
};

struct Row
{
    std::string line;
    std::string size;
    Summary value;
    bool spread = true; // false: a single figure, no quartiles or extremes
    std::string unit;
    bool hasRatio = false;
    double ratio = 0.0;
    std::string floor; // what the ratio is taken against
    std::string target;
    Verdict verdict = Verdict::none;
};

Verdict Meets(bool met);

void PrintTable(FILE* out, const std::vector<Row>& rows);
} // namespace bench
