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
// A 20000 x 20000 JPEG decodes to 1.2 GB (24 bits) and fits both. Whatever
// is larger fails with EOutOfResources "A picture of W x H pixels is larger
// than this viewer can hold (at most 512 megapixels)" before any pixel memory
// is taken.
//
// Fuzz builds (fuzz/, which define FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
// use limits 64 times smaller: a file of a few bytes may claim a picture at
// the limit, and filling half a gigabyte under the sanitizers takes seconds,
// where a fuzzer wants thousands of inputs a second. The code that applies
// the limits is the same.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr int64_t kMaxBitmapPixels = int64_t{1} << 23;
inline constexpr int64_t kMaxBitmapBytes = int64_t{1} << 25;
#else
inline constexpr int64_t kMaxBitmapPixels = int64_t{1} << 29;
inline constexpr int64_t kMaxBitmapBytes = int64_t{1} << 31;
#endif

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

// Largest picture file the viewer reads: 1 GiB. Every graphic class reads
// its file whole into memory before decoding, so a larger file would cost
// more than its own size in memory and could fail half-way with no word of
// why. It is refused before a byte is read, with EOutOfResources "The file
// %s is %d MB, larger than this viewer reads (at most 1024 MB)". Compressed
// photographs are far below it (a 20000 x 20000 JPEG is 100 to 300 MB); an
// uncompressed 24-bit BMP reaches it at about 350 megapixels, so larger
// BMPs, though within the bitmap limits, are refused here. The same value
// holds in fuzz builds, whose inputs are a few kilobytes.
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 30;
