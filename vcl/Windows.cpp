#include "Windows.h"

#include <chrono>
#include <map>
#include <memory>

namespace {

std::function<uint32_t()>& TickSource() {
  static std::function<uint32_t()> source;
  return source;
}

struct PaletteStore {
  std::map<HPALETTE, std::vector<PALETTEENTRY>> palettes;
  HPALETTE next = 1;
};

PaletteStore& Palettes() {
  static PaletteStore store;
  return store;
}

}  // namespace

uint32_t GetTickCount() {
  if (TickSource()) return TickSource()();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

void SetTickCountSource(std::function<uint32_t()> Source) { TickSource() = std::move(Source); }

HPALETTE CreatePalette(const LOGPALETTE& Palette) {
  if (Palette.palVersion != 0x0300 || Palette.palNumEntries == 0 ||
      Palette.palPalEntry.size() < Palette.palNumEntries)
    return 0;
  auto& store = Palettes();
  HPALETTE h = store.next++;
  store.palettes[h].assign(Palette.palPalEntry.begin(), Palette.palPalEntry.begin() + Palette.palNumEntries);
  return h;
}

bool DeleteObject(HPALETTE Palette) { return Palettes().palettes.erase(Palette) != 0; }

const std::vector<PALETTEENTRY>& GetPaletteEntries(HPALETTE Palette) {
  static const std::vector<PALETTEENTRY> none;
  auto& store = Palettes();
  auto it = store.palettes.find(Palette);
  return it == store.palettes.end() ? none : it->second;
}

int GetDeviceCaps(int Index) {
  (void)Index;
  return 0;
}

int GetSystemPaletteEntries(int, int, PALETTEENTRY*) { return 0; }
