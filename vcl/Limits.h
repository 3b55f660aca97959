// The resource limits of the viewer, in one place.
//
// A picture file states its own size, and a broken or hostile file can state
// any size at all. Every bitmap the viewer allocates goes through these
// limits first, so that such a file fails with a clear message instead of
// taking all the memory there is. They are set well above real pictures:
// a 20000 x 20000 photograph (400 megapixels, 1.6 GB at 32 bits per pixel)
// still loads and shows on a machine with a few gigabytes to spare.
#pragma once

#include <cstdint>

// Largest bitmap, in pixels (512 megapixels, e.g. 22000 x 24000) and in bytes
// of pixel storage (2 GiB, which 512 megapixels at 32 bits just reach).
inline constexpr int64_t kMaxBitmapPixels = int64_t{1} << 29;
inline constexpr int64_t kMaxBitmapBytes = int64_t{1} << 31;

// Most scans of a multi-scan (progressive) JPEG that the viewer decodes. Real
// progressive files have about ten; each scan of a hostile file can be a few
// bytes long yet cost a pass over the whole coefficient buffer, so thousands of
// them would keep the viewer busy for minutes on a small file.
inline constexpr int kMaxJpegScans = 500;

// Most memory all frame bitmaps of one GIF image may take together: as much
// as the largest single bitmap, so any GIF frame that fits one bitmap also
// fits the whole image, while a small file that claims thousands of huge
// frames stops there with a clear message.
inline constexpr int64_t kMaxGifFrameBytes = kMaxBitmapBytes;
