// The text the panel drew in its last frame, read back from ImGui's draw data: every glyph
// quad is matched to the font glyph whose atlas corner it uses, and glyphs are put together
// into lines by their pen position.
#pragma once

#include <string>
#include <vector>

struct ImDrawList;

namespace check
{
struct TextArea
{
    float left = 0.0f;
    float top = 0.0f;
    float right = 1e9f;
    float bottom = 1e9f;
};

struct TextLine
{
    float y = 0.0f;   // top of the line, window pixels
    std::string text; // runs of space between words drawn apart come out as one space
};

// Lines whose glyphs lie inside the area, top to bottom; of one draw list alone (a window's, the
// foreground's) when `only` is given.
std::vector<TextLine> PanelTextLines(const TextArea& area = {}, const ImDrawList* only = nullptr);

// The first line that starts with `prefix`, or an empty one.
std::string PanelLineStartingWith(const std::string& prefix, const TextArea& area = {});
} // namespace check
