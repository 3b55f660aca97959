// Test pictures and measurements the benchmarks share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <jpeglib.h>

// A path for a file of this run in the system's temporary folder.
std::string BenchTempPath(const std::string& Name);

// Writes a photograph-like JPEG (smooth gradients with some texture, so that
// its size and decoding work are like a real photo's), row by row, so that
// any size fits in memory. Seed varies the picture. False when it cannot be
// written.
bool WriteTestJpeg(const std::string& Path, int W, int H, int Quality, bool Progressive, int Seed = 0);

// The same, kept between runs in a cache folder of the temporary folder
// (large pictures take seconds to encode): returns its path, empty when it
// cannot be written. Name may start with a folder ("photos/a.jpg").
std::string CachedTestJpeg(const std::string& Name, int W, int H, int Quality, bool Progressive, int Seed = 0);

// The peer of the JPEG benchmarks: libjpeg reading the file through its own
// stdio source and decoding every row, with its defaults, into Space
// (Components bytes a pixel) at 1/Denom scale. With HugePages the pixels go
// to memory laid out as the view lays out a decoded picture's (2 MB aligned,
// offered for huge pages), else to a zero-filled vector. False when the file
// cannot be opened.
bool BareLibjpegDecode(const std::string& Path, J_COLOR_SPACE Space, int Components, int Denom = 1,
                       bool HugePages = false);

// The process's resident memory now and at its peak, in bytes (from
// /proc/self/status; 0 when unknown).
int64_t ResidentBytes();
int64_t PeakResidentBytes();

// Runs the event loop until Done() is true or TimeoutMs have passed; false
// on timeout.
bool PumpEventsUntil(const std::function<bool()>& Done, int TimeoutMs = 120000);
