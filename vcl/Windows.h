// The few operating-system calls the system is written against: the tick
// count, colour values and logical palettes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// ---- Time ----

// Milliseconds since an arbitrary start, as a 32-bit count that wraps;
// compare two counts by their signed difference.
uint32_t GetTickCount();
// Replaces the tick source (tests drive a fake clock); nullptr restores the
// monotonic clock.
void SetTickCountSource(std::function<uint32_t()> Source);

// ---- Colours ----

// 32-bit colour: red in the low byte, then green, then blue. A value with
// 0x01000000 set is palette-relative (PALETTEINDEX); a value with the top bit
// set names a system colour (clBtnFace and friends).
using TColor = int32_t;
using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr COLORREF PALETTEINDEX(uint16_t i) { return 0x01000000u + i; }
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>(c >> 16); }

// ---- Palettes ----

struct PALETTEENTRY {
  uint8_t peRed;
  uint8_t peGreen;
  uint8_t peBlue;
  uint8_t peFlags;
};

// A logical palette record: version 0x0300, entry count, then the entries.
struct LOGPALETTE {
  uint16_t palVersion = 0x0300;
  uint16_t palNumEntries = 0;
  std::vector<PALETTEENTRY> palPalEntry;
};

// A palette handle; 0 is "no palette". Handles are owned by whoever holds
// them (a bitmap owns the one it is given) and freed with DeleteObject.
using HPALETTE = uintptr_t;

HPALETTE CreatePalette(const LOGPALETTE& Palette);
bool DeleteObject(HPALETTE Palette);
// The entries of a palette, or an empty vector for 0 or an unknown handle.
const std::vector<PALETTEENTRY>& GetPaletteEntries(HPALETTE Palette);

// This host's display has no hardware palette: the system palette has no
// entries, so code paths for palette displays never run here.
constexpr int SIZEPALETTE = 104;
int GetDeviceCaps(int Index);
int GetSystemPaletteEntries(int Start, int Count, PALETTEENTRY* Entries);
