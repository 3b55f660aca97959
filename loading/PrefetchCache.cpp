/*
 * Keeps decoded results in a list, oldest first, with FBytes as the running sum of their Bytes.
 * Drop is the one place that erases and subtracts, so the sum stays exact. Put appends at the end,
 * eviction removes from the front, and Take drops its entry even when the file changed.
 */
#include "PrefetchCache.h"

#include <unistd.h>

#include <algorithm>

#include "SysUtils.h"

namespace {
constexpr int64_t kMinBudget = int64_t{256} << 20;
constexpr int kPicturesKept = 3;
}  // namespace

int64_t TPrefetchCache::DefaultBudget(int64_t PictureBytes, int64_t MachineBytes) {
  if (MachineBytes <= 0) {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    MachineBytes = pages > 0 && size > 0 ? int64_t{pages} * size : int64_t{4} << 30;
  }
  // With 100 MB pictures, 3 x 100 = 300 MB beats the 256 MB floor, but on a 1 GB machine the
  // quarter cap makes it 256 MB.
  return std::min(std::max(kPicturesKept * std::max<int64_t>(PictureBytes, 0), kMinBudget), MachineBytes / 4);
}

void TPrefetchCache::Drop(std::list<TLoadResult>::iterator It) {
  FBytes -= It->Bytes;
  FEntries.erase(It);
}

void TPrefetchCache::SetBudget(int64_t BudgetBytes) {
  FBudget = BudgetBytes;
  while (FBytes > FBudget && !FEntries.empty()) Drop(FEntries.begin());
}

bool TPrefetchCache::Put(TLoadResult&& Result) {
  auto same = std::find_if(FEntries.begin(), FEntries.end(),
                           [&](const TLoadResult& e) { return e.FileName == Result.FileName; });
  // Dropping the old entry first keeps its bytes out of the sum; a too-large replacement then
  // leaves none for that file.
  if (same != FEntries.end()) Drop(same);
  if (Result.Bytes > FBudget) return false;
  while (FBytes + Result.Bytes > FBudget && !FEntries.empty()) Drop(FEntries.begin());
  FBytes += Result.Bytes;
  FEntries.push_back(std::move(Result));
  return true;
}

std::optional<TLoadResult> TPrefetchCache::Take(const std::string& FileName) {
  auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const TLoadResult& e) { return e.FileName == FileName; });
  if (it == FEntries.end()) return std::nullopt;
  std::optional<TLoadResult> taken;
  if (FileTimeOf(FileName) == it->FileTime && FileExists(FileName)) taken = std::move(*it);
  Drop(it);
  return taken;
}

bool TPrefetchCache::Has(const std::string& FileName) const {
  return std::any_of(FEntries.begin(), FEntries.end(), [&](const TLoadResult& e) { return e.FileName == FileName; });
}

void TPrefetchCache::KeepOnly(const std::vector<std::string>& Names) {
  for (auto it = FEntries.begin(); it != FEntries.end();) {
    // Taken before Drop, which invalidates it.
    auto next = std::next(it);
    if (std::find(Names.begin(), Names.end(), it->FileName) == Names.end()) Drop(it);
    it = next;
  }
}
