#include "Windows.h"

#include "Graphics.h"

#include <QColor>
#include <QList>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace {

std::function<uint32_t()>& TickSource() {
  static std::function<uint32_t()> source;
  return source;
}

// The one palette cache: palettes with the same entries as the one made
// before share them, and with them the 256-entry colour table that indexed
// bitmaps show them through. Every frame of a GIF that uses the global colour
// table makes its own palette from the same colours; its bitmap then takes
// the shared table without building or copying one. Pictures decode on
// worker threads too, so the store has a lock; an entry list handed out
// stays valid while its palette lives.
struct PaletteData {
  std::vector<PALETTEENTRY> entries;
  QList<QRgb> colorTable;
};

// 256 entries always, so any index shows something: the palette's colours,
// black beyond them, and white in the last slot when the palette leaves it
// free.
QList<QRgb> MakeColorTable(const std::vector<PALETTEENTRY>& Entries) {
  QList<QRgb> table(256, qRgb(0, 0, 0));
  for (size_t i = 0; i < Entries.size() && i < 256; ++i)
    table[static_cast<qsizetype>(i)] = qRgb(Entries[i].peRed, Entries[i].peGreen, Entries[i].peBlue);
  if (Entries.size() < 256) table[255] = qRgb(255, 255, 255);
  return table;
}

struct PaletteStore {
  std::mutex lock;
  std::map<HPALETTE, std::shared_ptr<const PaletteData>> palettes;
  std::shared_ptr<const PaletteData> last;
  HPALETTE next = 1;
};

bool SameEntries(const std::vector<PALETTEENTRY>& a, const PALETTEENTRY* b, size_t n) {
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen || a[i].peBlue != b[i].peBlue ||
        a[i].peFlags != b[i].peFlags)
      return false;
  return true;
}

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
  std::lock_guard<std::mutex> guard(store.lock);
  HPALETTE h = store.next++;
  if (!store.last || !SameEntries(store.last->entries, Palette.palPalEntry.data(), Palette.palNumEntries)) {
    std::vector<PALETTEENTRY> entries(Palette.palPalEntry.begin(),
                                      Palette.palPalEntry.begin() + Palette.palNumEntries);
    QList<QRgb> table = MakeColorTable(entries);
    store.last = std::make_shared<const PaletteData>(PaletteData{std::move(entries), std::move(table)});
  }
  store.palettes[h] = store.last;
  return h;
}

bool DeleteObject(HPALETTE Palette) {
  auto& store = Palettes();
  std::lock_guard<std::mutex> guard(store.lock);
  bool erased = store.palettes.erase(Palette) != 0;
  if (store.last && store.last.use_count() == 1) store.last.reset();
  return erased;
}

const std::vector<PALETTEENTRY>& GetPaletteEntries(HPALETTE Palette) {
  static const std::vector<PALETTEENTRY> none;
  auto& store = Palettes();
  std::lock_guard<std::mutex> guard(store.lock);
  auto it = store.palettes.find(Palette);
  return it == store.palettes.end() ? none : it->second->entries;
}

QList<QRgb> PaletteColorTable(HPALETTE Palette) {
  static const QList<QRgb> none = MakeColorTable({});
  auto& store = Palettes();
  std::lock_guard<std::mutex> guard(store.lock);
  auto it = store.palettes.find(Palette);
  return it == store.palettes.end() ? none : it->second->colorTable;
}

int GetDeviceCaps(int Index) {
  (void)Index;
  return 0;
}

int GetSystemPaletteEntries(int, int, PALETTEENTRY*) { return 0; }
