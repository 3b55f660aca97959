// Places decoded colour indices into an 8-bit raster, row by row or in the
// interlaced row order, dropping whatever falls outside the raster.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GIFFormat.h"
#include "PixelBuffer.h"

// The raster: a buffer of one-byte pixels (null Pixels for an empty image:
// every index is dropped). Fill is the value of the pixels not yet written;
// writers may use them as scratch space and put Fill back.
struct TIndexRaster : TPixelBuffer {
  uint8_t Fill = 0;
};

class TPixelWriter {
public:
  TPixelWriter(const TIndexRaster& Raster, bool Interlaced) : FRaster(Raster), FInterlaced(Interlaced) {
    if (FRaster.Pixels == nullptr || FRaster.Width <= 0) FRaster.Height = 0;
    UpdateRowPointer();
  }

  // The current row, or null once every row is done (or for an empty
  // raster): output is then dropped.
  uint8_t* RowPointer() const { return FRowPointer; }
  int Width() const { return FRaster.Width; }
  uint8_t Fill() const { return FRaster.Fill; }
  int Column() const { return FColumn; }
  int Row() const { return FRow; }
  int Pass() const { return FPass; }

  void Put(uint8_t Index) {
    if (FRowPointer == nullptr) return;
    FRowPointer[FColumn] = Index;
    if (++FColumn == FRaster.Width) NextRow();
  }

  // How many pixels a writer may fill itself from the current position on:
  // the rest of the row, or the rest of the raster when its rows follow one
  // another in memory in the order they are written (not interlaced, no
  // padding between rows), so that strings run on across row ends.
  int Span() const {
    if (FRowPointer == nullptr) return 0;
    if (!FInterlaced && FRaster.Stride == FRaster.Width) return (FRaster.Height - FRow) * FRaster.Width - FColumn;
    return FRaster.Width - FColumn;
  }

  // For writers that filled Count more pixels themselves (never past the
  // Span).
  void Advance(int Count) {
    if (FRowPointer == nullptr) return;
    FColumn += Count;
    if (FColumn < FRaster.Width) return;
    if (FColumn > FRaster.Width) {
      // Across rows of a raster without padding, in natural order.
      FRow += FColumn / FRaster.Width;
      FColumn %= FRaster.Width;
      UpdateRowPointer();
      return;
    }
    NextRow();
  }

  // Pixels already written in natural row Y: all of them, some (the row in
  // progress) or none.
  int WrittenInRow(int Y) const {
    if (FRowPointer == nullptr) return FRaster.Width;
    if (!FInterlaced) return Y < FRow ? FRaster.Width : Y == FRow ? FColumn : 0;
    int pass = PassOf(Y);
    if (pass != FPass) return pass < FPass ? FRaster.Width : 0;
    return Y < FRow ? FRaster.Width : Y == FRow ? FColumn : 0;
  }

private:
  static int PassOf(int Y) {
    for (int p = 0; p < kInterlacePassCount; ++p)
      if (Y >= kInterlacePasses[p].FirstRow && (Y - kInterlacePasses[p].FirstRow) % kInterlacePasses[p].RowStep == 0)
        return p;
    return kInterlacePassCount;
  }

  void NextRow() {
    FColumn = 0;
    if (!FInterlaced) {
      ++FRow;
    } else {
      if (FPass < kInterlacePassCount) FRow += kInterlacePasses[FPass].RowStep;
      if (FRow >= FRaster.Height) {
        // Passes whose first row lies beyond a short image are passed over;
        // after the last pass the row stays beyond the image.
        do ++FPass;
        while (FPass < kInterlacePassCount && kInterlacePasses[FPass].FirstRow >= FRaster.Height);
        if (FPass < kInterlacePassCount) FRow = kInterlacePasses[FPass].FirstRow;
      }
    }
    UpdateRowPointer();
  }

  void UpdateRowPointer() {
    FRowPointer = FRow < FRaster.Height && FPass < kInterlacePassCount ? FRaster.Pixels + FRow * FRaster.Stride : nullptr;
  }

  TIndexRaster FRaster;
  bool FInterlaced;
  int FColumn = 0;
  int FRow = 0;
  int FPass = 0;
  uint8_t* FRowPointer = nullptr;
};
