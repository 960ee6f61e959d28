// Fixed-width text, one row per figure; numbers keep three significant decimals for ms.
#include "bench/Table.h"

namespace bench
{
namespace
{
// Picks the decimals by magnitude, with the same limits on the negative side: 123456 becomes
// 1.235e+05, 250.4 becomes 250, 16.67 becomes 16.7 and 0.2994 becomes 0.299.
std::string Number(double v)
{
    char text[32];
    if (v != 0.0 && (v >= 100000.0 || v <= -100000.0))
        snprintf(text, sizeof(text), "%.4g", v);
    else if (v >= 100.0 || v <= -100.0)
        snprintf(text, sizeof(text), "%.0f", v);
    else if (v >= 10.0 || v <= -10.0)
        snprintf(text, sizeof(text), "%.1f", v);
    else
        snprintf(text, sizeof(text), "%.3f", v);
    return text;
}

const char* VerdictText(Verdict v)
{
    switch (v)
    {
    case Verdict::pass:
        return "pass";
    case Verdict::fail:
        return "FAIL";
    default:
        return "";
    }
}
} // namespace

Verdict Meets(bool met)
{
    return met ? Verdict::pass : Verdict::fail;
}

void PrintTable(FILE* out, const std::vector<Row>& rows)
{
    // Header and rows share this format of eleven string columns, so a new column has to be added
    // here and in both calls. The widths pad but do not cut: a longer text pushes the rest of its
    // row to the right.
    const char* format = "%-34s %-9s %9s %-19s %-19s %6s %-5s %7s %-24s %-14s %s\n";
    fprintf(out, format, "line", "size", "median", "IQR", "min..max", "n", "unit", "ratio", "floor", "target",
            "result");
    for (const Row& r : rows)
    {
        // A single figure shows a dash here, though its quartiles are filled in.
        const std::string iqr = r.spread ? Number(r.value.q1) + ".." + Number(r.value.q3) : "-";
        const std::string range = r.spread ? Number(r.value.min) + ".." + Number(r.value.max) : "-";
        const std::string n = std::to_string(r.value.count);
        const std::string ratio = r.hasRatio ? Number(r.ratio) : "-";
        fprintf(out, format, r.line.c_str(), r.size.c_str(), Number(r.value.median).c_str(), iqr.c_str(),
                range.c_str(), n.c_str(), r.unit.c_str(), ratio.c_str(), r.floor.c_str(), r.target.c_str(),
                VerdictText(r.verdict));
    }
}
} // namespace bench
