/*
 * Tries eighth, quarter and half in turn; the first scale covering both shown sides wins.
 */
#include "JpegScaleChoice.h"

int ScaledLength(int Length, TJPEGScale Scale) {
  const int denom = 1 << static_cast<int>(Scale);
  // Rounds up: with denom 8, a length of 1001 gives 126, not 125.
  return static_cast<int>((static_cast<int64_t>(Length) + denom - 1) / denom);
}

TJPEGScale ChooseJpegScale(int FullW, int FullH, int ShownW, int ShownH) {
  for (TJPEGScale s : {jsEighth, jsQuarter, jsHalf}) {
    if (ScaledLength(FullW, s) >= ShownW && ScaledLength(FullH, s) >= ShownH) return s;
  }
  return jsFullSize;
}
