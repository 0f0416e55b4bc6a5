// The function face's singly linked list of untyped items, with a separate
// iterator object. The list owns its nodes only; items stay the caller's.

#include "cu.h"

extern "C" {

// Builds a chain with head and tail pointers, so adding at either end takes constant time while
// removal walks from the head. An empty list has both pointers null, and every change keeps the
// two in step. An iterator holds a bare pointer to the node it will return next, so the list must
// outlive it.
CU_EXPORT CuSList* CuSListNew(void) { return static_cast<CuSList*>(CuCalloc(1, sizeof(CuSList))); }

CU_EXPORT void CuSListKill(CuSList* list, void (*freeItem)(void* item)) {
  if (list == nullptr) return;
  CuSListNode* node = list->head;
  while (node != nullptr) {
    // Read before the node is freed, since its link is gone afterwards.
    CuSListNode* next = node->next;
    if (freeItem != nullptr) freeItem(node->item);
    CuFree(node);
    node = next;
  }
  CuFree(list);
}

CU_EXPORT void CuSListAppend(CuSList* list, void* item) {
  if (list == nullptr) return;
  // The zeroed block leaves next null, which ends the chain at this node.
  CuSListNode* node = static_cast<CuSListNode*>(CuCalloc(1, sizeof(CuSListNode)));
  if (node == nullptr) return;
  node->item = item;
  if (list->tail != nullptr) {
    list->tail->next = node;
  } else {
    list->head = node;
  }
  list->tail = node;
}

CU_EXPORT void CuSListPrepend(CuSList* list, void* item) {
  if (list == nullptr) return;
  CuSListNode* node = static_cast<CuSListNode*>(CuCalloc(1, sizeof(CuSListNode)));
  if (node == nullptr) return;
  node->item = item;
  node->next = list->head;
  list->head = node;
  if (list->tail == nullptr) list->tail = node;
}

// Compares pointers, not contents, and drops only the first match: from A, B, A, removing A leaves
// B, A.
CU_EXPORT void CuSListRemove(CuSList* list, void* item) {
  if (list == nullptr) return;
  CuSListNode* prev = nullptr;
  for (CuSListNode* node = list->head; node != nullptr; prev = node, node = node->next) {
    if (node->item != item) continue;
    if (prev != nullptr) {
      prev->next = node->next;
    } else {
      list->head = node->next;
    }
    // For a sole node prev is still null here, so tail becomes null together with head.
    if (list->tail == node) list->tail = prev;
    CuFree(node);
    return;
  }
}

CU_EXPORT CuSListNode* CuSListGetFirst(CuSList* list) { return list != nullptr ? list->head : nullptr; }

CU_EXPORT CuSListNode* CuSListGetLast(CuSList* list) { return list != nullptr ? list->tail : nullptr; }

CU_EXPORT CuSListIterator* CuSListNewIterator(CuSList* list) {
  if (list == nullptr) return nullptr;
  CuSListIterator* it = static_cast<CuSListIterator*>(CuMalloc(sizeof(CuSListIterator)));
  if (it == nullptr) return nullptr;
  it->list = list;
  it->current = list->head;
  return it;
}

CU_EXPORT void CuSListReset(CuSListIterator* it) {
  if (it != nullptr) it->current = it->list->head;
}

CU_EXPORT int CuSListHaveNext(CuSListIterator* it) { return it != nullptr && it->current != nullptr ? 1 : 0; }

// A stored null item also returns null; CuSListHaveNext tells that from the end. The iterator has
// already moved on, so the item just returned may be removed mid-walk.
CU_EXPORT void* CuSListGetNext(CuSListIterator* it) {
  if (it == nullptr || it->current == nullptr) return nullptr;
  void* item = it->current->item;
  it->current = it->current->next;
  return item;
}

CU_EXPORT void CuSListKillIterator(CuSListIterator* it) { CuFree(it); }

}  // extern "C"
