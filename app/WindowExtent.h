// The largest window side the application opens, from the command line or a session file.
#pragma once

// Pixels. 8192 holds an 8K screen (7680 x 4320); the GL drivers here draw up to 16384, but a
// 16384-pixel square took over a gigabyte and some 0.3 s a frame.
constexpr int k_maxWindowExtent = 8192;
