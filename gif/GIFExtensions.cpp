/*
 * Each constructor reads its extension's first sub-block into a zeroed record and unpacks the
 * fields. It then reads or skips the rest of the chain through its terminator.
 */
#include "GIFExtensions.h"

#include "GIFData.h"
#include "GIFFormat.h"

namespace {

// Little-endian: the bytes 0x2C, 0x01 give 300.
uint16_t Word(const uint8_t* Bytes) { return static_cast<uint16_t>(Bytes[0] | (Bytes[1] << 8)); }

}  // namespace

TGraphicControlExtension::TGraphicControlExtension(TGIFData& GIFData) {
  // Zeroed, so a first sub-block shorter than 4 bytes leaves its missing fields 0.
  uint8_t record[kGraphicControlBlockSize] = {};
  if (GIFData.ReadBlock(record, sizeof record) == 0) return;  // the chain ended already
  FFlags = record[0];
  FDelayTime = Word(record + 1);
  FTransparentIndex = record[3];
  GIFData.SkipBlocks();
}

TPlainTextExtension::TPlainTextExtension(TGIFData& GIFData) {
  uint8_t record[kPlainTextBlockSize] = {};
  // On the terminator, every field keeps its default.
  if (GIFData.ReadBlock(record, sizeof record) == 0) return;
  FLeft = Word(record + 0);
  FTop = Word(record + 2);
  FWidth = Word(record + 4);
  FHeight = Word(record + 6);
  FCellWidth = record[8];
  FCellHeight = record[9];
  FForegroundIndex = record[10];
  FBackgroundIndex = record[11];
  GIFData.ReadStrings(FLines);
}

TApplicationExtension::TApplicationExtension(TGIFData& GIFData) {
  uint8_t record[kApplicationBlockSize] = {};
  if (GIFData.ReadBlock(record, sizeof record) == 0) return;
  std::copy(record, record + FIdentifier.size(), FIdentifier.begin());
  // The record's first 8 bytes go to the identifier and its last 3 to the authentication code.
  std::copy(record + FIdentifier.size(), record + sizeof record, FAuthCode.begin());
  GIFData.ReadBlocks(FData);
}

// This extension has no fixed first sub-block.
TCommentExtension::TCommentExtension(TGIFData& GIFData) { GIFData.ReadStrings(FLines); }
