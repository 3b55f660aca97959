// The extension blocks of a GIF stream (introducer 0x21, then a label).
// Each reads its body from the document's stream when constructed.
#pragma once

#include <array>
#include <cstdint>

#include "Classes.h"

class TGIFData;

class TGIFExtension : public TObject {
public:
  VCL_CLASS_NAME(TGIFExtension)
};

// Label 0xF9. First sub-block (4 bytes):
//   0  packed: bits 2-4 disposal, bit 1 user input, bit 0 transparency
//   1  delay time, 2 bytes, hundredths of a second
//   3  transparent colour index
// then the rest of the chain is skipped.
class TGraphicControlExtension : public TGIFExtension {
public:
  explicit TGraphicControlExtension(TGIFData& GIFData);
  uint8_t Flags() const { return FFlags; }
  int DelayTime() const { return FDelayTime; }  // hundredths of a second
  uint8_t TransparentIndex() const { return FTransparentIndex; }
  VCL_CLASS_NAME(TGraphicControlExtension)

private:
  uint8_t FFlags = 0;
  uint16_t FDelayTime = 0;
  uint8_t FTransparentIndex = 0;
};

// Label 0x01. First sub-block (12 bytes):
//   0  text grid left, 2 bytes     4  grid width, 2 bytes
//   2  text grid top, 2 bytes      6  grid height, 2 bytes
//   8  cell width  9  cell height  10 foreground index  11 background index
// then one string per text sub-block.
class TPlainTextExtension : public TGIFExtension {
public:
  explicit TPlainTextExtension(TGIFData& GIFData);
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int CellWidth() const { return FCellWidth; }
  int CellHeight() const { return FCellHeight; }
  int ForegroundIndex() const { return FForegroundIndex; }
  int BackgroundIndex() const { return FBackgroundIndex; }
  const TStringList& Lines() const { return FLines; }
  VCL_CLASS_NAME(TPlainTextExtension)

private:
  uint16_t FLeft = 0;
  uint16_t FTop = 0;
  uint16_t FWidth = 0;
  uint16_t FHeight = 0;
  uint8_t FCellWidth = 0;
  uint8_t FCellHeight = 0;
  uint8_t FForegroundIndex = 0;
  uint8_t FBackgroundIndex = 0;
  TStringList FLines;
};

// Label 0xFF. First sub-block (11 bytes): identifier (8), authentication
// code (3); then the data sub-blocks joined.
class TApplicationExtension : public TGIFExtension {
public:
  explicit TApplicationExtension(TGIFData& GIFData);
  const std::array<uint8_t, 8>& Identifier() const { return FIdentifier; }
  const std::array<uint8_t, 3>& AuthCode() const { return FAuthCode; }
  TMemoryStream& Data() { return FData; }
  VCL_CLASS_NAME(TApplicationExtension)

private:
  std::array<uint8_t, 8> FIdentifier{};
  std::array<uint8_t, 3> FAuthCode{};
  TMemoryStream FData;
};

// Label 0xFE: one string per sub-block.
class TCommentExtension : public TGIFExtension {
public:
  explicit TCommentExtension(TGIFData& GIFData);
  const TStringList& Lines() const { return FLines; }
  VCL_CLASS_NAME(TCommentExtension)

private:
  TStringList FLines;
};
