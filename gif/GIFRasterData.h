// The image data of one frame, alive while its frame is read.
//
//   after the descriptor (and local table):
//   1 byte  LZW minimum code size
//   chain   image data sub-blocks through the terminator
#pragma once

#include <cstdint>

#include "Classes.h"

class TGIFData;

// The image data of one frame: the LZW minimum code size and the payloads of
// the data sub-blocks joined, in the document's buffer for them (reused from
// frame to frame: no allocation and no clearing for each frame).
class TRasterData : public TObject {
public:
  explicit TRasterData(TGIFData& GIFData);

  uint8_t CodeSize() const { return FCodeSize; }
  TMemoryStream& Stream() { return FStream; }
  VCL_CLASS_NAME(TRasterData)

private:
  uint8_t FCodeSize = 0;
  TMemoryStream& FStream;  // the document's RasterBytes
};
