/*
 * Deletes each owned entry in index order, then lets TList empty the list.
 */
#include "MPList.h"

TMPOwnedObjectList::~TMPOwnedObjectList() { TMPOwnedObjectList::Clear(); }

void TMPOwnedObjectList::FreeItem(int Index) { delete Items(Index); }

void TMPOwnedObjectList::Clear() {
  for (int i = 0; i < Count(); ++i) FreeItem(i);
  TList::Clear();
}
