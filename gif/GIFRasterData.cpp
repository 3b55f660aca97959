#include "GIFRasterData.h"

#include "GIFData.h"

TRasterData::TRasterData(TGIFData& GIFData) {
  FCodeSize = GIFData.ReadByte();
  GIFData.ReadBlocks(FStream);
}
