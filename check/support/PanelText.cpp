/*
 * Turns ImGui's finished draw data back into readable text. PanelTextLines maps atlas corners to
 * font glyphs, scans the index buffers for quads that use them, undoes each glyph's offset and
 * scale to find its pen position, then sorts and joins the glyphs into lines;
 * PanelLineStartingWith searches that result. It needs a rendered frame: before ImGui::Render, or
 * once a new frame has begun, there is no valid draw data and the result is empty.
 */
#include "check/support/PanelText.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace check
{
namespace
{
struct Glyph
{
    float penX;
    // Whole pixels, so rows can be compared exactly: a computed 100.8 becomes 101, while 100.7
    // becomes 100.
    float lineY;
    float advance;
    unsigned codepoint;
};

struct GlyphKey
{
    // Exact float comparison works because ImGui copies a glyph's U0 and V0 unchanged into its
    // first vertex.
    float u;
    float v;
    bool operator<(const GlyphKey& o) const { return u < o.u || (u == o.u && v < o.v); }
};

struct FontGlyph
{
    const ImFontGlyph* glyph;
    float spaceAdvance;
};

std::map<GlyphKey, FontGlyph> AtlasGlyphs()
{
    std::map<GlyphKey, FontGlyph> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
    {
        // A space draws no quad, so its width is kept to recognise one later from the gap.
        const ImFontGlyph* space = font->FindGlyphNoFallback(' ');
        const float spaceAdvance = space ? space->AdvanceX : font->FontSize * 0.5f;
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible)
                glyphs[{g.U0, g.V0}] = {&g, spaceAdvance};
    }
    return glyphs;
}

// ImGui writes a glyph as four corners and the two triangles (0 1 2) (0 2 3).
bool IsQuad(const ImDrawIdx* idx, ImDrawIdx* first)
{
    const ImDrawIdx i = idx[0];
    if (idx[1] != i + 1 || idx[2] != i + 2 || idx[3] != i || idx[4] != i + 2 || idx[5] != i + 3)
        return false;
    *first = i;
    return true;
}
} // namespace

std::vector<TextLine> PanelTextLines(const TextArea& area, const ImDrawList* only)
{
    std::vector<TextLine> lines;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data || !data->Valid)
        return lines;
    const std::map<GlyphKey, FontGlyph> atlas = AtlasGlyphs();

    std::vector<Glyph> glyphs;
    float spaceAdvance = 7.0f;
    for (int l = 0; l < data->CmdListsCount; ++l)
    {
        const ImDrawList* list = data->CmdLists[l];
        if (only && list != only)
            continue;
        for (const ImDrawCmd& cmd : list->CmdBuffer)
        {
            // A clipped glyph is not seen.
            const ImVec4& clip = cmd.ClipRect;
            // Other shapes share the command, so the scan moves one index at a time until a quad
            // fits; a kept glyph skips all six. Adding 6 to k avoids the unsigned wrap of
            // ElemCount - 6.
            for (unsigned k = 0; k + 6 <= cmd.ElemCount; ++k)
            {
                ImDrawIdx first = 0;
                if (!IsQuad(&list->IdxBuffer[int(cmd.IdxOffset + k)], &first))
                    continue;
                const ImDrawVert& a = list->VtxBuffer[int(cmd.VtxOffset + first)];
                // Filled rectangles are quads too, but their corner is not a glyph's, so the
                // lookup drops them.
                const auto found = atlas.find({a.uv.x, a.uv.y});
                if (found == atlas.end())
                    continue;
                const ImFontGlyph& g = *found->second.glyph;
                // A window's own font scale draws the glyph's quad larger than the atlas has it.
                const ImDrawVert& c = list->VtxBuffer[int(cmd.VtxOffset + first + 2)];
                // Corner 2 is diagonally opposite corner 0: a glyph 10 high in the atlas and 15 on
                // screen has scale 1.5.
                const float scale = g.Y1 > g.Y0 ? (c.pos.y - a.pos.y) / (g.Y1 - g.Y0) : 1.0f;
                const float penX = a.pos.x - g.X0 * scale;
                // The glyphs of a larger font stand up to a pixel off their line's row.
                const float lineY = std::floor(a.pos.y - g.Y0 * scale + 0.25f);
                if (a.pos.x < clip.x || a.pos.y < clip.y || a.pos.x >= clip.z || a.pos.y >= clip.w)
                    continue;
                if (a.pos.x < area.left || a.pos.x >= area.right || lineY < area.top || lineY >= area.bottom)
                    continue;
                glyphs.push_back({penX, lineY, g.AdvanceX * scale, g.Codepoint});
                spaceAdvance = found->second.spaceAdvance * scale;
                k += 5;
            }
        }
    }

    // The glyphs of one line share their pen's row exactly: ImGui puts text on whole pixels.
    std::sort(glyphs.begin(), glyphs.end(),
              [](const Glyph& a, const Glyph& b)
              {
                  if (a.lineY != b.lineY)
                      return a.lineY < b.lineY;
                  return a.penX < b.penX;
              });
    float penEnd = 0.0f;
    for (const Glyph& g : glyphs)
    {
        // With a space 7 wide, a gap above 3.5 pixels becomes one space. A new row never reads
        // penEnd, so it needs no reset.
        if (lines.empty() || lines.back().y != g.lineY)
            lines.push_back({g.lineY, {}});
        else if (g.penX > penEnd + 0.5f * spaceAdvance)
            lines.back().text += ' ';
        // In UTF-8, as the panel's own strings are written ("µs").
        if (g.codepoint < 0x80)
            lines.back().text += char(g.codepoint);
        else
        {
            // Two bytes cover U+0080 to U+07FF: U+00B5 becomes C2 B5.
            lines.back().text += char(0xC0 | (g.codepoint >> 6));
            lines.back().text += char(0x80 | (g.codepoint & 0x3F));
        }
        penEnd = g.penX + g.advance;
    }
    return lines;
}

std::string PanelLineStartingWith(const std::string& prefix, const TextArea& area)
{
    for (const TextLine& line : PanelTextLines(area))
        if (line.text.rfind(prefix, 0) == 0)
            return line.text;
    return {};
}
} // namespace check
