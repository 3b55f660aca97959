// Pictures decoded ahead (the files next to the shown one), kept within a
// budget of decoded bytes. An entry is taken out when its picture is shown.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "PictureLoader.h"

class TPrefetchCache {
public:
  explicit TPrefetchCache(int64_t BudgetBytes) : FBudget(BudgetBytes) {}

  int64_t Budget() const { return FBudget; }
  // A smaller budget drops the oldest entries until the rest fits.
  void SetBudget(int64_t BudgetBytes);
  int64_t Bytes() const { return FBytes; }
  int Count() const { return static_cast<int>(FEntries.size()); }

  // Keeps the result, replacing one for the same file and dropping the
  // oldest others while the total would pass the budget. A result larger
  // than the whole budget is not kept (false).
  bool Put(TLoadResult&& Result);
  // The entry for FileName, taken out; none when there is none or the file
  // changed (its modification time) since it was read.
  std::optional<TLoadResult> Take(const std::string& FileName);
  bool Has(const std::string& FileName) const;
  // Drops every entry whose file is not among Names.
  void KeepOnly(const std::vector<std::string>& Names);

  // The larger of three pictures of PictureBytes and 256 MB, but never more
  // than a quarter of the machine's memory (MachineBytes; 0: this machine's).
  static int64_t DefaultBudget(int64_t PictureBytes, int64_t MachineBytes = 0);

private:
  void Drop(std::list<TLoadResult>::iterator It);
  std::list<TLoadResult> FEntries;  // oldest first
  int64_t FBudget;
  int64_t FBytes = 0;
};
