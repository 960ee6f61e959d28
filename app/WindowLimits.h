// The window's sizes: the one it opens at, and the largest it opens, records or draws.
#pragma once

constexpr int k_defaultWindowWidth = 1280;
constexpr int k_defaultWindowHeight = 720;

// Pixels per side. The GL drivers here draw more (llvmpipe 16384 a side, and crashes at 40000
// x 40000), but 8192 already holds an 8K screen, and a window that size takes 0.75 GB and 7 s
// for a screenshot.
constexpr int k_maxWindowExtent = 8192;
