#include "GIFRasterData.h"

#include "GIFData.h"

TRasterData::TRasterData(TGIFData& GIFData) : FStream(GIFData.RasterBytes()) {
  FCodeSize = GIFData.ReadByte();
  // Written over from the start; what an earlier, longer frame left past
  // this frame's data is cut off (shrinking clears nothing).
  FStream.SetPosition(0);
  GIFData.ReadBlocks(FStream);
  FStream.SetSize(FStream.Position());
}
