// A GIF colour table: red, green, blue triples in file order.
#pragma once

#include <cstdint>
#include <memory>

#include "Classes.h"
#include "Windows.h"

struct TRGBEntry {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
};

class TColorTable : public TObject {
public:
  // Reads Size bytes (a table's byte size) from the stream's position. A
  // table that the data cuts short keeps its full size; the entries it lacks
  // are black.
  TColorTable(int Size, TStream& Stream);

  int Count() const { return FCount; }
  // EListError "Index %d out of range [0..%d]" for an index outside the table.
  void GetEntry(int Index, TRGBEntry& Entry) const;
  // The entry as a colour value, red in the low byte; errors as GetEntry.
  TColor GetColor(int Index) const;
  // A new palette of the table's colours (the caller owns it), or 0 for an
  // empty table. On a display with a system palette a 16-entry table takes
  // the system's first and last 8 colours instead, so that 16-colour
  // pictures show in the display's fixed colours.
  HPALETTE MakePalette() const;
  VCL_CLASS_NAME(TColorTable)

private:
  int FCount = 0;
  std::unique_ptr<uint8_t[]> FEntries;  // FCount * 3 bytes
};
