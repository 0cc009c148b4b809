// Doubly linked chains of engine objects whose links are members of the objects
// themselves: `next`/`prev` by default, or others (an instance's siblings) named
// by member pointer. The chain is reached from its head pointer alone.
#pragma once

// Puts `node` at the tail of the chain; its own links are overwritten.
template <typename T>
void AppendToChain(T*& head, T* node, T* T::*next = &T::next, T* T::*prev = &T::prev) {
  node->*next = nullptr;
  if (!head) {
    node->*prev = nullptr;
    head = node;
    return;
  }
  T* tail = head;
  while (tail->*next) tail = tail->*next;
  tail->*next = node;
  node->*prev = tail;
}

// Takes `node` out of the chain that starts at `head` and clears its links.
template <typename T>
void UnlinkFromChain(T*& head, T* node, T* T::*next = &T::next, T* T::*prev = &T::prev) {
  if (head == node) head = node->*next;
  if (node->*prev) (node->*prev)->*next = node->*next;
  if (node->*next) (node->*next)->*prev = node->*prev;
  node->*prev = nullptr;
  node->*next = nullptr;
}

// The same for a chain that also keeps its tail pointer.
template <typename T>
void AppendToChain(T*& head, T*& tail, T* node) {
  node->prev = tail;
  node->next = nullptr;
  if (tail) tail->next = node;
  else head = node;
  tail = node;
}

// Head and tail with links named by member pointer (an instance's siblings).
template <typename T>
void AppendToChain(T*& head, T*& tail, T* node, T* T::*next, T* T::*prev) {
  node->*prev = tail;
  node->*next = nullptr;
  if (tail) tail->*next = node;
  else head = node;
  tail = node;
}

template <typename T>
void UnlinkFromChain(T*& head, T*& tail, T* node, T* T::*next, T* T::*prev) {
  if (head == node) head = node->*next;
  if (tail == node) tail = node->*prev;
  if (node->*prev) (node->*prev)->*next = node->*next;
  if (node->*next) (node->*next)->*prev = node->*prev;
  node->*prev = nullptr;
  node->*next = nullptr;
}

template <typename T>
void UnlinkFromChain(T*& head, T*& tail, T* node) {
  if (head == node) head = node->next;
  if (tail == node) tail = node->prev;
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  node->prev = nullptr;
  node->next = nullptr;
}
