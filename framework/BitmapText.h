// Bitmap-font text lit pixel for pixel as glutBitmapCharacter lights it, in one draw per string.
//
// Each glyph's pixels are captured once, by drawing it with glutBitmapCharacter into an
// off-screen buffer, into an alpha texture; a string is then drawn as one alpha-tested
// textured quad per glyph, aligned to whole pixels where the glyph's glBitmap would land, and
// the raster position is advanced glyph by glyph as glBitmap advances it.
#pragma once

class BitmapText;

// The glyphs of `font` for the current context, captured after its first few strings (or at
// once when `now`); null before that, or when they could not be captured (the caller then draws
// glyph by glyph). Must not be called between glRasterPos and the text it positions: the capture
// moves the raster position.
BitmapText* BitmapTextFor(void* font, bool now = false);

// Whether every character of `text` has a captured glyph.
bool CanDrawBitmapText(const BitmapText& glyphs, const char* text);

// Draws `text` at the current raster position, in the current colour, which must be the one
// glRasterPos took as the raster colour; the window is width x height pixels. At a `scale` above
// 1 the text is the one drawn at 1 magnified about the window's top left corner: each lit pixel
// becomes a scale x scale block, and the raster position moves as at scale 1.
void DrawBitmapText(const BitmapText& glyphs, const char* text, int width, int height, int scale = 1);
