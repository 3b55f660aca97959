// Object lists for the GIF codec: the platform's pointer list with its items
// handed out as objects, and a variant that owns (and destroys) its items.
#pragma once

#include "Classes.h"

// A TList whose entries are objects. Nothing here destroys an object; every
// other operation is TList's, unchanged.
class TMPObjectList : public TList {
public:
  // Range-checked: EListError "List index out of bounds (%d)". Entries may be
  // nil.
  TObject* Items(int Index) const { return static_cast<TObject*>(Get(Index)); }
  TObject* GetItem(int Index) const { return Items(Index); }
  VCL_CLASS_NAME(TMPObjectList)
};

// An object list that owns its entries: an object added here belongs to the
// list (once, in one list at most) until Delete or Remove hands it back to
// the caller. Clear and the destructor destroy every entry, first to last.
// An object whose Add fails stays with the caller.
class TMPOwnedObjectList : public TMPObjectList {
public:
  TMPOwnedObjectList() = default;
  ~TMPOwnedObjectList() override;
  TMPOwnedObjectList(const TMPOwnedObjectList&) = delete;
  TMPOwnedObjectList& operator=(const TMPOwnedObjectList&) = delete;

  // Destroys the object at Index (nil: nothing) but leaves its now dangling
  // entry in place: only a step of Clear.
  void FreeItem(int Index);
  // Destroys the entries in ascending order, then empties the list (count and
  // capacity 0).
  void Clear() override;
  VCL_CLASS_NAME(TMPOwnedObjectList)
};
