/*
 * Holds a GIF colour table as raw red, green, blue bytes read once from a stream, and looks
 * entries up by index as a triple or a colour value. It also builds a Windows palette; on a
 * display with a system palette, a 16-entry table takes the system's fixed colours instead.
 */
#include "GIFColorTable.h"

#include <cstring>

#include "GIFFormat.h"

TColorTable::TColorTable(int Size, TStream& Stream) {
  if (Size <= 0) return;
  FEntries = std::make_unique<uint8_t[]>(static_cast<size_t>(Size));  // zeroed: missing entries are black
  Stream.Read(FEntries.get(), Size);
  // The count rounds down, so a Size of 10 gives 3 entries and the last byte is never used.
  FCount = Size / 3;
}

void TColorTable::GetEntry(int Index, TRGBEntry& Entry) const {
  if (Index < 0 || Index >= FCount) throw EListError(Format(gifmsg::SColorIndex, {Index, FCount - 1}));
  const uint8_t* e = FEntries.get() + Index * 3;
  Entry = {e[0], e[1], e[2]};
}

TColor TColorTable::GetColor(int Index) const {
  TRGBEntry e;
  GetEntry(Index, e);
  return static_cast<TColor>(RGB(e.Red, e.Green, e.Blue));
}

HPALETTE TColorTable::MakePalette() const {
  if (FCount <= 0) return 0;
  constexpr int kVgaColors = 16;
  constexpr int kHalf = kVgaColors / 2;
  LOGPALETTE record;
  record.palNumEntries = static_cast<uint16_t>(FCount);
  record.palPalEntry.assign(static_cast<size_t>(FCount), PALETTEENTRY{0, 0, 0, 0});
  const int systemColors = GetDeviceCaps(SIZEPALETTE);  // 0 on a display without a palette
  if (FCount == kVgaColors && systemColors >= kVgaColors) {
    GetSystemPaletteEntries(0, kHalf, &record.palPalEntry[0]);
    // With a 256-entry system palette, system entries 248 to 255 fill slots 8 to 15.
    GetSystemPaletteEntries(systemColors - kHalf, kHalf, &record.palPalEntry[kHalf]);
  } else {
    const uint8_t* e = FEntries.get();
    for (PALETTEENTRY& entry : record.palPalEntry) {
      entry = {e[0], e[1], e[2], 0};
      e += 3;
    }
  }
  return CreatePalette(record);
}
